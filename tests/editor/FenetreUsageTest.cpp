// The window in real use on an X server: tooltips under a real pointer, what
// the timer repaints, and a thousand openings.
#include "editor/Cadran.h"
#include "theme/Bureau.h"
#include "tests/editor/Fenetre.h"
#include "tests/editor/FenetreX11.h"
#include "tests/editor/RessourcesX.h"
#include "tests/support/Attente.h"
#include "tests/support/Compression.h"
#include "tests/support/DrawingCounter.h"
#include "tests/support/ScreenRegions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include <unistd.h>

namespace
{
constexpr int delaiInfobulleMaxMs = 1500; // the 500 ms delay and the tooltip window's 123 ms polling, with slack
constexpr int affichageMaxMs = 5000;

// The tooltip window's look, in the window's tooltip colours, keeping the text it draws.
struct ApparenceTemoin : juce::LookAndFeel_V4
{
    void copierCouleurs(juce::LookAndFeel& modele)
    {
        for (const auto id : { juce::TooltipWindow::backgroundColourId, juce::TooltipWindow::textColourId,
                               juce::TooltipWindow::outlineColourId })
            setColour(id, modele.findColour(id));
    }

    void drawTooltip(juce::Graphics& g, const juce::String& texte, int largeur, int hauteur) override
    {
        texteDessine = texte;
        juce::LookAndFeel_V4::drawTooltip(g, texte, largeur, hauteur);
    }

    juce::String texteDessine;
};

// Moves the real pointer to a point of a component, in its own coordinates.
void survoler(juce::Component& composant, juce::Point<int> point)
{
    const auto ecran = composant.localPointToGlobal(point);
    const auto echec = affichage->xdotool({ "mousemove", "--sync", juce::String(ecran.x), juce::String(ecran.y) });
    ASSERT_FALSE(echec.has_value()) << *echec;
}

void cliquer(juce::Component& composant, juce::Point<int> point)
{
    survoler(composant, point);
    const auto echec = affichage->xdotool({ "click", "1" });
    ASSERT_FALSE(echec.has_value()) << *echec;
}

// Paints what the window has asked to repaint, now, instead of at the peer's next frame.
void peindreEnAttente(juce::Component& fenetre)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    if (auto* pair = fenetre.getPeer())
        pair->performAnyPendingRepaintsNow();
}
} // namespace

TEST(FenetreX11, EveryKnobShowsItsOwnTooltipWhereverTheMouseRestsOnIt)
{
    ApparenceTemoin temoin; // outlives the window that uses it
    FenetreOuverte fenetre;
    auto& editeur = *fenetre.editeur;
    temoin.copierCouleurs(editeur.apparence);
    editeur.infobulles.setLookAndFeel(&temoin);
    afficher(editeur, { 20, 20 });
    ASSERT_TRUE(attendreQue([&] { return editeur.isShowing(); }, affichageMaxMs));
    pomper(200);
    // JUCE shows tips only to the foreground process: a click on the empty header gives it the focus.
    const juce::Point<int> vide { 900, 30 };
    cliquer(editeur, vide);

    struct Cas
    {
        juce::Component* controle;
        juce::Point<int> point; // in the control
        const char* ou;
    };
    std::vector<Cas> cas;
    for (auto& bouton : editeur.boutons)
    {
        cas.push_back({ bouton.get(), { 64, 56 }, "on the knob" });
        cas.push_back({ bouton.get(), { 64, 105 }, "on the value line" });
        cas.push_back({ bouton.get(), { 6, 6 }, "in the control's corner" });
    }
    cas.push_back({ editeur.boutonAuto.get(), { 72, 15 }, "on the Auto button" });

    bool capture = false;
    for (const auto& c : cas)
    {
        const auto attendu = dynamic_cast<juce::TooltipClient&>(*c.controle).getTooltip();
        ASSERT_TRUE(attendu.isNotEmpty());
        survoler(editeur, vide);
        ASSERT_TRUE(attendreQue([&] { return ! editeur.infobulles.isVisible(); }, delaiInfobulleMaxMs)) << "no tip over the header";
        temoin.texteDessine = {};
        survoler(*c.controle, c.point);
        const bool montre = attendreQue(
            [&] { return editeur.infobulles.isVisible() && temoin.texteDessine == attendu; }, delaiInfobulleMaxMs);
        EXPECT_TRUE(montre) << c.controle->getName() << " " << c.ou << ": expected \"" << attendu << "\", drawn \""
                            << temoin.texteDessine << "\"";
        if (! montre || capture)
            continue;
        // Once: the tip as the screen shows it.
        capture = true;
        const auto bulle = editeur.infobulles.getScreenBounds();
        const auto image = editeur.infobulles.createComponentSnapshot(editeur.infobulles.getLocalBounds(), true, 1.0f);
        constexpr double ecartMax = 2.0;
        const auto alEcran = [&] {
            return regionDifference(affichage->screenshot(), bulle.getPosition(), image, image.getBounds(), 1).mean <= ecartMax;
        };
        EXPECT_TRUE(attendreQue(alEcran, affichageMaxMs))
            << "the tooltip at " << bulle.toString() << " is not on the screen";
    }
    editeur.infobulles.setLookAndFeel(&editeur.apparence);
}

namespace
{
// A window that notes the area of each of its paints.
struct EditeurCompte : QuilloraEditor
{
    using QuilloraEditor::QuilloraEditor;

    void paint(juce::Graphics& g) override
    {
        zonesPeintes.push_back(g.getClipBounds());
        QuilloraEditor::paint(g);
    }

    std::vector<juce::Rectangle<int>> zonesPeintes;
};

// Lets the window's peer paint what is pending: its frames come every 10 to 16 ms,
// each once the server has taken the previous one.
void laisserPeindre()
{
    constexpr int quelquesImagesMs = 250;
    pomper(quelquesImagesMs);
}

// Until the window has gone a while without painting: a loaded server may
// still be exposing it, or taking an earlier frame.
bool attendreCalme(EditeurCompte& editeur)
{
    constexpr int essais = 20;
    for (int i = 0; i < essais; ++i)
    {
        orvelle::theme::transmettreEvenementsX(); // an exposure Xlib has queued is not the tick's
        laisserPeindre();
        editeur.zonesPeintes.clear();
        laisserPeindre();
        if (editeur.zonesPeintes.empty())
            return true;
    }
    return false;
}

// The needles at `db` on screen as the tick puts them there, and the rest of the window with them.
void montrer(QuilloraEditor& editeur, float db)
{
    editeur.aiguilleDb = db;
    editeur.repeindreAiguilles();
    editeur.repaint();
}

// Where the needles of both meters were and went: what the tick repaints for them.
juce::Rectangle<int> zoneDesAiguilles(const std::array<juce::Rectangle<int>, 2>& avant,
                                      const std::array<juce::Rectangle<int>, 2>& apres)
{
    return avant[0].getUnion(apres[0]).getUnion(avant[1]).getUnion(apres[1]);
}

struct Tic
{
    std::vector<juce::Rectangle<int>> peintures;
    juce::Rectangle<int> aiguilles; // the needles' old and new places
};

// One timer tick a period after the last, then the paints it asked for.
Tic unTic(EditeurCompte& editeur)
{
    constexpr double periodeMs = 33.0;
    EXPECT_TRUE(attendreCalme(editeur)) << "the window never stopped painting";
    const auto avant = editeur.zonesAiguillesAffichees;
    editeur.derniereAiguilleMs = juce::Time::getMillisecondCounterHiRes() - periodeMs;
    editeur.timerCallback();
    const auto aiguilles = zoneDesAiguilles(avant, editeur.zonesAiguillesAffichees);
    laisserPeindre();
    return { editeur.zonesPeintes, aiguilles };
}

// One tick's paints: the needles' old and new places when `aiguilles` says
// so, and the status line when the reduction it shows (to a tenth of a dB) changed.
void verifierTic(EditeurCompte& editeur, bool aiguilles, const char* nom)
{
    EXPECT_TRUE(attendreCalme(editeur)) << nom << ": the window never stopped painting";
    const auto statutAffiche = editeur.statutPeint;
    const auto tic = unTic(editeur);
    const auto& zones = tic.peintures;
    const auto zoneAiguilles = tic.aiguilles;
    const bool statut = editeur.texteStatutLu() != statutAffiche;
    const auto attendue = aiguilles && statut ? zoneAiguilles.getUnion(editeur.zoneStatut)
                        : aiguilles           ? zoneAiguilles
                        : statut              ? editeur.zoneStatut
                                              : juce::Rectangle<int>();
    // The first paint is the tick's. JUCE's peer frees its back buffer after 3 s
    // without painting and, on making a new one, may have the whole window exposed.
    if (! attendue.isEmpty())
        EXPECT_TRUE(! zones.empty() && zones.front() == attendue)
            << nom << ": " << zones.size() << " paints, first " << (zones.empty() ? "none" : zones[0].toString());
    else
        EXPECT_TRUE(zones.empty()) << nom << ": " << zones.size() << " paints, first " << zones[0].toString();
    EXPECT_EQ(editeur.statutPeint, editeur.texteStatutLu()) << nom << ": the status line shows a stale reduction";
}
} // namespace

TEST(FenetreX11, TheTickRepaintsTheMetersWhileTheNeedleMovesAndNothingAtRest)
{
    QuilloraProcessor processeur;
    processeur.prepareToPlay(48000.0, 512);
    EditeurCompte editeur(processeur);
    editeur.stopTimer(); // the test ticks
    afficher(editeur, { 40, 40 });
    ASSERT_TRUE(attendreQue([&] { return editeur.isShowing(); }, affichageMaxMs));

    struct Cas
    {
        const char* nom;
        bool signal; // the engine compresses (else its reduction is 0)
        bool depuisReduction; // the needle starts from the reduction, plus `aiguille`
        float aiguille; // dB
        bool repeinte;
    };
    const Cas cas[] = {
        { "silence, needle at rest on 0", false, false, 0.0f, false },
        { "needle falling back to 0", false, false, 6.0f, true },
        { "needle rising towards the reduction", true, false, 0.0f, true },
        { "needle resting on the reduction", true, true, 0.0f, false },
        { "needle a ten-thousandth of a dB below the reduction", true, true, -1e-4f, false },
    };
    for (const auto& c : cas)
    {
        processeur.prepareToPlay(48000.0, 512);
        const float reduction = c.signal ? compresserDuBruit(processeur) : processeur.compresseur.getReductionDb();
        ASSERT_EQ(reduction > 1.0f, c.signal) << c.nom << ": reduction " << reduction;
        // The needle and the status line are on screen where the case puts them.
        montrer(editeur, (c.depuisReduction ? reduction : 0.0f) + c.aiguille);
        verifierTic(editeur, c.repeinte, c.nom);
    }

    // A paint of another area leaves the needles where they were on screen: the
    // needle that has come to rest on the reduction since is still repainted.
    constexpr float aiguilleAffichee = 5.0f; // dB, well inside the scale
    montrer(editeur, aiguilleAffichee);
    ASSERT_TRUE(attendreCalme(editeur));
    editeur.aiguilleDb = processeur.compresseur.getReductionDb();
    editeur.boutonAuto->repaint();
    laisserPeindre();
    verifierTic(editeur, true, "needle moved while the Auto button was painted");

    // An Auto report and the theme still repaint their areas.
    editeur.aiguilleDb = processeur.compresseur.getReductionDb();
    processeur.autoReglage.arreter();
    const auto statut = unTic(editeur).peintures;
    EXPECT_TRUE(! statut.empty() && statut.front() == editeur.zoneStatut) << statut.size() << " paints";
    EXPECT_TRUE(attendreCalme(editeur));
    editeur.appliquerTheme(! editeur.suivi.sombre);
    laisserPeindre();
    EXPECT_TRUE(! editeur.zonesPeintes.empty() && editeur.zonesPeintes.front() == editeur.getLocalBounds());
    editeur.appliquerTheme(editeur.suivi.sombre);
}

namespace
{
// The editor on its own X window, ticked by the test.
struct FenetreTiquee
{
    QuilloraProcessor processeur;
    EditeurCompte editeur { processeur };

    FenetreTiquee()
    {
        editeur.stopTimer();
        afficher(editeur, { 40, 40 });
    }

    unsigned long fenetreX() const
    {
        return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(editeur.getPeer()->getNativeHandle()));
    }
};

long pixelsDifferents(const juce::Image& ecran, juce::Point<int> origine, const juce::Image& image, juce::Rectangle<int> zone)
{
    long differents = 0;
    for (int y = zone.getY(); y < zone.getBottom(); ++y)
        for (int x = zone.getX(); x < zone.getRight(); ++x)
            differents += ecran.getPixelAt(origine.x + x, origine.y + y).getARGB() != image.getPixelAt(x, y).getARGB() ? 1 : 0;
    return differents;
}
} // namespace

// What reaches the X server when only the needles move: their old and new
// places, a few thousand pixels, where the meters' whole area was 45 878.
TEST(FenetreX11, AMovingNeedleRedrawsOnlyItsOldAndNewPlaces)
{
    FenetreTiquee fenetre;
    auto& editeur = fenetre.editeur;
    ASSERT_TRUE(attendreQue([&] { return editeur.isShowing(); }, affichageMaxMs));
    DrawingCounter dessins(affichage->display().toStdString(), fenetre.fenetreX());
    ASSERT_TRUE(dessins.ready()) << "no DAMAGE extension on the X server";

    struct Cas
    {
        const char* nom;
        float de, vers; // dB
        long pixelsMax;
    };
    // A tenth of a dB is a frame of a needle in motion; the largest move sweeps the scale.
    const Cas cas[] = {
        { "a tenth of a dB", 6.0f, 6.1f, 2000 },
        { "from rest to 3 dB", 0.0f, 3.0f, 6000 },
        { "the whole scale at once", 20.0f, 0.0f, 16000 },
    };
    constexpr int essais = 5; // a loaded server may expose the whole window meanwhile
    for (const auto& c : cas)
    {
        long dessine = -1, pixelsAttendus = 0;
        for (int essai = 0; essai < essais && dessine < 0; ++essai)
        {
            montrer(editeur, c.de);
            ASSERT_TRUE(attendreCalme(editeur)) << c.nom;
            const auto avant = editeur.zonesAiguillesAffichees;
            const long dessinAvant = dessins.area();
            editeur.aiguilleDb = c.vers;
            editeur.repeindreAiguilles();
            const auto apres = editeur.zonesAiguillesAffichees;
            ASSERT_TRUE(attendreQue([&] { return dessins.area() > dessinAvant; }, affichageMaxMs)) << c.nom << ": nothing drawn";
            laisserPeindre();
            const auto& peintures = editeur.zonesPeintes;
            if (std::find(peintures.begin(), peintures.end(), editeur.getLocalBounds()) != peintures.end())
                continue;
            dessine = dessins.area() - dessinAvant;
            pixelsAttendus = 0;
            for (size_t i = 0; i < avant.size(); ++i)
            {
                const auto zone = avant[i].getUnion(apres[i]);
                pixelsAttendus += zone.getWidth() * zone.getHeight();
            }
        }
        std::cout << c.nom << ": " << dessine << " pixels drawn, " << pixelsAttendus << " in the needles' places" << std::endl;
        ASSERT_GE(dessine, 0) << c.nom << ": the window was exposed at every try";
        EXPECT_GT(dessine, 0) << c.nom;
        EXPECT_LE(dessine, pixelsAttendus) << c.nom;
        EXPECT_LE(dessine, c.pixelsMax) << c.nom;
    }
}

// Moved frame by frame, the needles leave on screen exactly what a paint of
// the whole window shows for the same reduction: no trace of an older needle.
TEST(FenetreX11, NeedlesMovedFrameByFrameLookExactlyAsAFullPaint)
{
    FenetreTiquee fenetre;
    auto& editeur = fenetre.editeur;
    ASSERT_TRUE(attendreQue([&] { return editeur.isShowing(); }, affichageMaxMs));
    constexpr int ecranMaxMs = 10000;
    for (const bool sombre : { true, false })
    {
        editeur.appliquerTheme(sombre);
        for (const float db : { 0.0f, 0.05f, 3.0f, 12.0f, 20.0f, 6.5f, 0.2f, 0.0f })
        {
            SCOPED_TRACE(juce::String(sombre ? "dark, " : "light, ") + juce::String(db) + " dB");
            editeur.aiguilleDb = db;
            editeur.repeindreAiguilles();
            ASSERT_TRUE(attendreCalme(editeur));
            const auto attendue = editeur.createComponentSnapshot(editeur.getLocalBounds(), true, 1.0f);
            long differents = -1;
            const bool pareil = attendreQue(
                [&] {
                    differents = pixelsDifferents(affichage->screenshot(), editeur.getScreenPosition(), attendue, editeur.zonePanneau);
                    return differents == 0;
                },
                ecranMaxMs);
            EXPECT_TRUE(pareil) << differents << " pixels of the panel differ from a full paint";
        }
    }
}

namespace
{
// How many times JUCE's timer thread has gone to sleep: twice for each timer
// that fires, and at least every 100 ms.
long sommeilsDuMinuteur()
{
    for (const auto& fil : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
        if (fil.getChildFile("comm").loadFileAsString().trim() == "JUCE Timer")
            for (const auto& ligne : juce::StringArray::fromLines(fil.getChildFile("status").loadFileAsString()))
                if (ligne.startsWith("voluntary_ctxt_switches:"))
                    return ligne.fromFirstOccurrenceOf(":", false, false).trim().getLargeIntValue();
    return -1;
}
} // namespace

TEST(FenetreX11, AWindowWithNothingToPaintLetsJucesTimerSleepUntilARepaint)
{
    QuilloraProcessor processeur;
    EditeurCompte editeur(processeur);
    editeur.stopTimer(); // the meters' own tick is not JUCE's
    afficher(editeur, { 40, 40 });
    ASSERT_TRUE(attendreQue([&] { return editeur.isShowing(); }, affichageMaxMs));
    ASSERT_TRUE(attendreQue([] { return sommeilsDuMinuteur() >= 0; }, affichageMaxMs)) << "no JUCE timer thread";

    // The peer frees its back buffer 3 s after its last paint, which a loaded
    // machine makes late: wait for a second that counts as rest. At rest the
    // thread sleeps for its 100 ms watch and the tooltip window's 123 ms
    // polling, 20 to 40 times; a frame timer running at 100 Hz adds 200, and
    // its second never comes.
    constexpr int mesureMs = 1000;
    constexpr long sommeilsAuReposMax = 120;
    constexpr int reposMaxMs = 30000;
    long derniers = -1;
    const bool auRepos = attendreQue(
        [&] {
            const auto avant = sommeilsDuMinuteur();
            pomper(mesureMs);
            derniers = sommeilsDuMinuteur() - avant;
            return derniers <= sommeilsAuReposMax;
        },
        reposMaxMs);
    EXPECT_TRUE(auRepos) << "JUCE's timer thread still slept " << derniers << " times in the last second";

    editeur.zonesPeintes.clear();
    editeur.repaint();
    EXPECT_TRUE(attendreQue([&] { return ! editeur.zonesPeintes.empty(); }, affichageMaxMs))
        << "a repaint did not wake the frames";
}

// Repainted ten times a second, as slowly moving needles are, a window's frames
// come only to paint. JUCE's timer thread then sleeps three or four times a
// paint besides its 100 ms watch and the tooltip's polling: 50 to 80 times a
// second. Frames at 100 Hz between the paints add 200.
TEST(FenetreX11, AWindowRepaintedTenTimesASecondWakesJucesTimerOnlyToPaint)
{
    QuilloraProcessor processeur;
    EditeurCompte editeur(processeur);
    editeur.stopTimer(); // the test repaints, from the message thread
    afficher(editeur, { 40, 40 });
    ASSERT_TRUE(attendreQue([&] { return editeur.isShowing(); }, affichageMaxMs));
    ASSERT_TRUE(attendreQue([] { return sommeilsDuMinuteur() >= 0; }, affichageMaxMs)) << "no JUCE timer thread";

    constexpr int repeintsParSeconde = 10;
    constexpr long sommeilsMax = 140;
    constexpr int mesuresMaxMs = 30000; // a loaded machine may spoil a second: measure again
    const auto zone = zoneAiguille(editeur.zoneCadranGauche.toFloat(), 6.0f);
    long derniers = -1;
    const bool sobre = attendreQue(
        [&] {
            editeur.zonesPeintes.clear();
            const auto avant = sommeilsDuMinuteur();
            for (int i = 0; i < repeintsParSeconde; ++i)
            {
                editeur.repaint(zone);
                pomper(1000 / repeintsParSeconde);
            }
            derniers = sommeilsDuMinuteur() - avant;
            return editeur.zonesPeintes.size() >= repeintsParSeconde / 2 && derniers <= sommeilsMax;
        },
        mesuresMaxMs);
    EXPECT_TRUE(sobre) << "JUCE's timer thread slept " << derniers << " times in the last second, "
                       << editeur.zonesPeintes.size() << " paints";
    std::cout << "JUCE's timer thread slept " << derniers << " times in a second of " << repeintsParSeconde << " repaints"
              << std::endl;
}

namespace
{
struct Empreinte
{
    long memoireKo;
    long fils;
    long descripteurs;
    long ressourcesX;
};

long entreesDe(const char* dossier)
{
    return static_cast<long>(juce::File(dossier).getNumberOfChildFiles(juce::File::findFilesAndDirectories));
}

// The processor's link looks for a leader every two seconds, each try holding a
// socket for a moment (longer on a loaded machine): the fewest descriptors over
// a few looks is what the process keeps.
long descripteursGardes()
{
    constexpr int regards = 5, entreRegardsMs = 100;
    long moins = entreesDe("/proc/self/fd");
    for (int i = 1; i < regards; ++i)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(entreRegardsMs);
        moins = std::min(moins, entreesDe("/proc/self/fd"));
    }
    return moins;
}

Empreinte empreinte()
{
    const auto statm = juce::StringArray::fromTokens(juce::File("/proc/self/statm").loadFileAsString(), " ", "");
    const long pagesResidentes = statm[1].getLargeIntValue();
    return { pagesResidentes * sysconf(_SC_PAGESIZE) / 1024, entreesDe("/proc/self/task"), descripteursGardes(),
             ressourcesXDuProcessus() };
}

// A host opens the window, the window paints, the host closes it.
void ouvrirPeindreFermer(QuilloraProcessor& processeur)
{
    std::unique_ptr<juce::AudioProcessorEditor> editeur(processeur.createEditorIfNeeded());
    afficher(*editeur, { 60, 60 });
    peindreEnAttente(*editeur);
    processeur.editorBeingDeleted(editeur.get()); // as JUCE's wrappers do before deleting it
    editeur.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}
} // namespace

TEST(FenetreX11, AThousandOpeningsLeaveMemoryThreadsDescriptorsAndXResourcesFlat)
{
    constexpr int echauffement = 20; // JUCE's caches, fonts and the background picture fill up first
    constexpr int ouvertures = 1000;
    constexpr long croissanceMemoireMaxKo = 4096; // 4 kB per opening; one faceplate alone is 2.6 MB
    QuilloraProcessor processeur;
    for (int i = 0; i < echauffement; ++i)
        ouvrirPeindreFermer(processeur);
    const auto avant = empreinte();
    ASSERT_GE(avant.ressourcesX, 0) << "no X-Resource extension";
    for (int i = 0; i < ouvertures; ++i)
        ouvrirPeindreFermer(processeur);
    const auto apres = empreinte();

    std::cout << "after " << ouvertures << " openings: RSS " << avant.memoireKo << " -> " << apres.memoireKo << " kB, threads "
              << avant.fils << " -> " << apres.fils << ", descriptors " << avant.descripteurs << " -> " << apres.descripteurs
              << ", X resources " << avant.ressourcesX << " -> " << apres.ressourcesX << std::endl;
    EXPECT_LE(apres.memoireKo - avant.memoireKo, croissanceMemoireMaxKo);
    EXPECT_EQ(apres.fils, avant.fils);
    EXPECT_EQ(apres.descripteurs, avant.descripteurs);
    EXPECT_EQ(apres.ressourcesX, avant.ressourcesX);
}
