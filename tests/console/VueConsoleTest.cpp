// The console view against members of the link in this process: its strips,
// its settings sent by keys, drags and groups, and its pictures.
#include "console/VueConsole.h"
#include "reseau/Membre.h"
#include "tests/support/Attente.h"
#include "tests/support/MembreEmule.h"

#include <gtest/gtest.h>

using namespace orvelle;

namespace
{
constexpr int arriveeMs = 15000; // a member's sweep waits two seconds between tries; a loaded machine adds more
constexpr int reponseMs = 5000;

// Members are destroyed in reverse order of declaration, so the simulated members go first, then
// the view, and last the console object whose address the view was given. Keep this order when
// adding fields.
class VueAvecMembres : public testing::Test
{
protected:
    console::Pupitre pupitre { reseau::portReseau() };
    std::unique_ptr<console::VueConsole> vue;
    std::vector<std::unique_ptr<MembreEmule>> membres;

    void SetUp() override
    {
        // A failed ASSERT here makes the framework skip the test body, so no test runs with a null
        // view.
        ASSERT_TRUE(pupitre.ecouter());
        vue = std::make_unique<console::VueConsole>(&pupitre);
    }

    // A new member, once its strip shows; members joined one after the other get 1, 2, 3.
    MembreEmule& rejoindre(const juce::String& piste)
    {
        // The vector holds pointers, so the references given to earlier callers stay valid when it
        // grows.
        membres.push_back(std::make_unique<MembreEmule>(piste));
        const auto attendus = membres.size();
        // Waits for as many strips as there are live members, so a test that has erased one can
        // still add another. It is an EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(attendreQue([&] { return vue->lireBandes().size() == attendus; }, arriveeMs));
        return *membres.back();
    }

    // Finds a strip's control through the parameter table's index for that id. The strip must
    // already exist, since the pointer is followed unchecked; rejoindre waits for that first.
    console::Commande& commande(int numero, const char* id) const
    {
        return *vue->bande(numero)->commandes[parametres::indice(id)];
    }

    // Compares the member's whole history, in order, so each later call must list the earlier
    // messages again. A repeated or unexpected message before the match makes it time out.
    static bool recoit(const MembreEmule& m, const juce::StringArray& attendus)
    {
        return attendreQue([&] { return m.recus() == attendus; }, reponseMs);
    }
};

juce::StringArray pistes(const console::VueConsole& vue)
{
    juce::StringArray noms;
    for (const auto& b : vue.lireBandes())
        noms.add(juce::String(b->numero()) + " " + b->nomPiste());
    return noms;
}

bool appuyer(console::Commande& c, int code) { return c.keyPressed(juce::KeyPress(code)); }
} // namespace

TEST_F(VueAvecMembres, StripsShowMembersInNumberOrderAndGoWhenTheyLeave)
{
    rejoindre("Drum bus");
    // An empty track name is shown as a dash, both here and in the list expected below.
    rejoindre("");
    rejoindre("Lead vox");
    EXPECT_EQ(pistes(*vue), juce::StringArray(juce::String("1 Drum bus"), juce::String(juce::CharPointer_UTF8("2 \xe2\x80\x94")), juce::String("3 Lead vox")));
    EXPECT_TRUE(attendreQue([&] { return commande(1, "threshold").estPresent(); }, reponseMs));
    EXPECT_EQ(commande(3, "threshold").getTitle(), juce::String(juce::CharPointer_UTF8("Lead vox \xe2\x80\x94 Threshold")));

    // Destroying the second member makes it leave the link. The other two must keep numbers 1 and
    // 3 rather than be renumbered.
    membres.erase(membres.begin() + 1);
    EXPECT_TRUE(attendreQue([&] { return vue->lireBandes().size() == 2; }, reponseMs));
    EXPECT_EQ(pistes(*vue), juce::StringArray({ "1 Drum bus", "3 Lead vox" }));
}

TEST_F(VueAvecMembres, AStripGreysAfterASecondOfSilenceAndLightsWithMeters)
{
    auto& m = rejoindre("Drum bus");
    const auto& bande = *vue->bande(1);
    // The member has sent no meters yet, so its strip must go grey by itself before the meters
    // light it.
    EXPECT_TRUE(attendreQue([&] { return bande.estSilencieuse(); }, reponseMs));
    m.mesurer(4.5, -12.0);
    EXPECT_TRUE(attendreQue([&] { return ! bande.estSilencieuse() && bande.tranche().mesure; }, reponseMs));
    EXPECT_DOUBLE_EQ(bande.tranche().reduction, 4.5);
    EXPECT_DOUBLE_EQ(bande.tranche().entree, -12.0);
    // Nothing more is sent, so the strip must fall silent again, well inside the five seconds
    // allowed.
    EXPECT_TRUE(attendreQue([&] { return bande.estSilencieuse(); }, reponseMs));
}

TEST_F(VueAvecMembres, TabGoesThroughEachMembersSettingsInHostOrderThenTheGroupSwitches)
{
    rejoindre("A");
    rejoindre("B");
    ASSERT_TRUE(attendreQue([&] { return commande(2, "scHpf").estPresent(); }, reponseMs));
    // Builds the expected order by hand: all of member 1's settings in table order, then member
    // 2's, and the group switches of both only after the last setting.
    std::vector<juce::Component*> attendu;
    for (int numero : { 1, 2 })
        for (const auto& p : parametres::table)
            attendu.push_back(&commande(numero, p.id));
    for (int numero : { 1, 2 })
        attendu.push_back(&vue->bande(numero)->groupe);
    EXPECT_EQ(vue->ordreTabulation(), attendu);

    auto traverseur = vue->createKeyboardFocusTraverser();
    EXPECT_EQ(traverseur->getDefaultComponent(vue.get()), attendu.front());
    // With seven settings per member, index 6 is member 1's last and index 7 is member 2's first.
    EXPECT_EQ(traverseur->getNextComponent(attendu[6]), attendu[7]) << "member 1's last setting, then member 2's first";
    EXPECT_EQ(traverseur->getNextComponent(attendu.back()), nullptr) << "JUCE wraps to the first";
}

TEST_F(VueAvecMembres, EachKeySendsOneReglerInPlainUnitsAndTheControlFollowsTheMember)
{
    auto& m = rejoindre("Drum bus");
    auto& seuil = commande(1, "threshold");
    ASSERT_TRUE(attendreQue([&] { return seuil.estPresent(); }, reponseMs));

    EXPECT_TRUE(appuyer(seuil, juce::KeyPress::upKey));
    // The up arrow moves the threshold by 0.1 from its default: -10 becomes -9.9. Waiting here
    // lets the member's answer arrive before the next key.
    EXPECT_TRUE(recoit(m, { "threshold -9.9" }));
    EXPECT_TRUE(appuyer(seuil, juce::KeyPress::pageDownKey));
    EXPECT_TRUE(appuyer(seuil, juce::KeyPress::homeKey));
    EXPECT_TRUE(appuyer(seuil, juce::KeyPress::homeKey)) << "a key at the end is the control's, though it changes nothing";
    EXPECT_TRUE(appuyer(seuil, juce::KeyPress::deleteKey));
    EXPECT_FALSE(appuyer(seuil, juce::KeyPress::returnKey));
    // Page down takes 1 dB from -9.9, Home goes to the lowest value and Delete returns to the
    // default. The second Home and the refused Return add no message, so four remain from six key
    // presses.
    EXPECT_TRUE(recoit(m, { "threshold -9.9", "threshold -10.9", "threshold -30", "threshold -10" }));

    // The member moves on its own (its own window): the control shows it.
    m.fixer("threshold", -4.0);
    EXPECT_TRUE(attendreQue([&] { return seuil.valeur() == -4.0; }, reponseMs));
}

TEST_F(VueAvecMembres, AGroupMoveShiftsEverySelectedMemberByTheSameAmountWithinItsRange)
{
    auto& m1 = rejoindre("Drum bus");
    auto& m2 = rejoindre("Keys");
    auto& m3 = rejoindre("Lead vox");
    m3.fixer("threshold", 5.5);
    m3.fixer("ratio", 2.0);
    // Member 3's expected results start from 5.5 and ratio choice 2, so both must show in the view
    // before a key is pressed.
    ASSERT_TRUE(attendreQue([&] { return commande(3, "threshold").valeur() == 5.5 && commande(3, "ratio").valeur() == 2.0; },
                            reponseMs));
    // The switches are set without notifying listeners, so the group must be read from their state
    // when the move is made.
    vue->bande(1)->groupe.setToggleState(true, juce::dontSendNotification);
    vue->bande(3)->groupe.setToggleState(true, juce::dontSendNotification);

    EXPECT_TRUE(appuyer(commande(1, "threshold"), juce::KeyPress::pageUpKey)); // +1 dB
    EXPECT_TRUE(recoit(m1, { "threshold -9" }));
    // The same +1 dB would take member 3 from 5.5 to 6.5, so it stops at the top of the range, 6.
    EXPECT_TRUE(recoit(m3, { "threshold 6" }));
    EXPECT_TRUE(appuyer(commande(1, "attack"), juce::KeyPress::downKey)); // one choice down
    EXPECT_TRUE(appuyer(commande(1, "ratio"), juce::KeyPress::upKey));    // one up; member 3 is at its last
    EXPECT_TRUE(recoit(m1, { "threshold -9", "attack 3", "ratio 2" }));
    // Choices are sent as indices. Member 3 already has the last ratio, index 2, so one step up
    // sends it nothing while member 1 goes from 1 to 2.
    EXPECT_TRUE(recoit(m3, { "threshold 6", "attack 3" }));
    // Member 2 is outside the group. The pause gives a message sent to it by mistake time to
    // arrive before its list is checked.
    pomper(300);
    EXPECT_TRUE(m2.recus().isEmpty()) << m2.recus().joinIntoString(", ");
}

namespace
{
// Builds a left-button event on the control, montee pixels above the start point. Screen y grows
// downwards, hence the minus sign. The start point and time stay the same through a gesture, and a
// nonzero distance marks the event as a drag.
juce::MouseEvent glissement(console::Commande& c, juce::Point<float> depart, float montee, juce::Time debut)
{
    const auto position = depart.translated(0.0f, -montee);
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &c,
             &c,
             juce::Time::getCurrentTime(),
             depart,
             debut,
             1,
             montee != 0.0f };
}
} // namespace

TEST_F(VueAvecMembres, ADragSendsEachStepAtMostEveryFiftyMillisecondsAndEndsOnItsLastValue)
{
    auto& m = rejoindre("Drum bus");
    auto& seuil = commande(1, "threshold");
    ASSERT_TRUE(attendreQue([&] { return seuil.estPresent(); }, reponseMs));
    juce::StringArray envois;
    std::vector<juce::uint32> instants;
    // The original sender is copied before it is replaced. The wrapper records each send and then
    // calls the copy, so the member still receives it; calling vue->envoyer from inside would
    // recurse without end.
    const auto envoyer = vue->envoyer;
    vue->envoyer = [&](int numero, const juce::String& id, double brut) {
        envois.add(juce::String(brut));
        instants.push_back(juce::Time::getMillisecondCounter());
        envoyer(numero, id, brut);
    };

    const auto centre = seuil.zoneBouton().getCentre();
    const auto debut = juce::Time::getCurrentTime();
    seuil.mouseDown(glissement(seuil, centre, 0.0f, debut));
    constexpr int pas = 40;
    for (int i = 1; i <= pas; ++i)
    {
        seuil.mouseDrag(glissement(seuil, centre, static_cast<float>(i), debut));
        // Running the message loop for 2 ms per step spreads the 40 steps over at least 80 ms, so
        // the limit on sends has something to hold back.
        pomper(2);
    }
    // The button is released at the last drag position, so the final value must go out even if the
    // limit had been holding it. Before any send, index -1 in the wait below reads as an empty
    // string, which does not match.
    seuil.mouseUp(glissement(seuil, centre, static_cast<float>(pas), debut));

    // 40 pixels of a 200-pixel range of 36 dB: 7.2 dB up from −10.
    EXPECT_TRUE(attendreQue([&] { return envois[envois.size() - 1] == "-2.8"; }, reponseMs)) << envois.joinIntoString(", ");
    // The sends are timed here a little after the control times them; a control
    // that sent every drag step would send every 2 ms.
    constexpr juce::uint32 lectureMs = 5;
    // Compares each send with the one before it. The subtraction is unsigned, so it stays right if
    // the millisecond counter wraps.
    for (size_t i = 1; i < instants.size(); ++i)
        EXPECT_GE(instants[i] - instants[i - 1] + lectureMs, static_cast<juce::uint32>(console::Commande::envoiMinMs))
            << envois.joinIntoString(", ");
    // The member must have received exactly what the control sent, in the same order.
    juce::StringArray recus;
    for (const auto& e : envois)
        recus.add("threshold " + e);
    EXPECT_TRUE(recoit(m, recus));
    EXPECT_TRUE(attendreQue([&] { return m.valeur("threshold") == -2.8 && seuil.valeur() == -2.8; }, reponseMs));
}

TEST_F(VueAvecMembres, AMemberFloodingMetersCostsTheViewOneReadingPerTick)
{
    auto& m = rejoindre("Drum bus");
    // Lets the readings caused by the member's arrival finish before the counter is noted.
    pomper(200);
    const auto lecturesAvant = vue->lectures();
    const auto debut = juce::Time::getMillisecondCounter();
    constexpr int messages = 1000;
    for (int i = 0; i < messages; ++i)
        m.mesurer(static_cast<double>(i % 20), -6.0);
    // The flood cycles through 0 to 19, so 42 cannot be mistaken for an earlier message.
    constexpr double derniere = 42.0;
    m.mesurer(derniere, -6.0);
    // Every message has arrived once the last value shows.
    EXPECT_TRUE(attendreQue([&] { return vue->bande(1)->tranche().reduction == derniere; }, reponseMs));
    const auto ecouleMs = juce::Time::getMillisecondCounter() - debut;
    // Dividing drops a partly elapsed tick, and the count may start in the middle of one; the
    // allowance of 2 below covers both ends.
    const auto ticks = ecouleMs / static_cast<juce::uint32>(console::VueConsole::tickMs);
    EXPECT_LE(vue->lectures() - lecturesAvant, ticks + 2) << ecouleMs << " ms";
}

namespace
{
// Three members chosen to draw differently: one compressing hard, one without a name and silent,
// one compressing lightly. Nothing is read from a clock or the link, so the same argument gives
// the same data.
std::vector<console::Tranche> tranchesFixes(juce::uint32 maintenant)
{
    std::vector<console::Tranche> tranches;
    const struct
    {
        const char* piste;
        const char* logiciel;
        double seuil, reduction, entree;
        bool silencieux;
    } membres[] { { "Drum bus", "Ardour 8.4", -18.0, 6.3, -4.1, false },
                  { "", "Carla 2.5", -10.0, 0.0, -150.0, true },
                  { "Mix bus", "REAPER 7", -4.5, 1.8, -9.7, false } };
    int numero = 1;
    for (const auto& m : membres)
    {
        console::Tranche t;
        t.numero = numero++;
        t.piste = m.piste;
        t.plugin = "Quillora";
        t.version = "1.0.0";
        t.logiciel = m.logiciel;
        for (size_t i = 0; i < parametres::table.size(); ++i)
        {
            const auto& p = parametres::table[i];
            auto& r = t.reglages[i];
            r.present = true;
            r.nom = p.nom;
            // The first table entry takes the member's own threshold; the others keep their
            // defaults.
            r.brut = i == 0 ? m.seuil : p.defaut;
            r.texte = juce::String(juce::CharPointer_UTF8(parametres::texteAffiche(p, r.brut).c_str()));
        }
        t.mesure = ! m.silencieux;
        t.reduction = m.reduction;
        t.entree = m.entree;
        // The silent member was last seen five seconds ago, past the second after which a strip
        // greys. The time given must be at least 5000, or the unsigned subtraction would wrap.
        t.vuLe = m.silencieux ? maintenant - 5000 : maintenant;
        tranches.push_back(t);
    }
    return tranches;
}

// Draws a view that has no console behind it, at a fixed time and at scale 1, so that neither the
// clock nor the screen can change the picture.
juce::Image photo(bool sombre)
{
    console::VueConsole vue(nullptr);
    vue.appliquerTheme(sombre);
    constexpr juce::uint32 maintenant = 100000;
    vue.montrer(tranchesFixes(maintenant), maintenant);
    return vue.createComponentSnapshot(vue.getLocalBounds(), true, 1.0f);
}

bool memesPixels(const juce::Image& a, const juce::Image& b)
{
    // Pictures of different sizes are never equal, and the loops below rely on both having the
    // same bounds.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}
} // namespace

TEST(VueConsole, APictureOfAFixedSetOfMembersIsTheSameEveryTimeInBothThemes)
{
    for (const bool sombre : { false, true })
    {
        const auto premiere = photo(sombre);
        const auto seconde = photo(sombre);
        EXPECT_TRUE(memesPixels(premiere, seconde)) << (sombre ? "dark" : "light");
        const auto& palette = sombre ? theme::paletteSombre : theme::paletteClaire;
        // A pixel this close to the corner must show the bare background, which ties the picture
        // to the right palette as well as to its twin.
        EXPECT_EQ(premiere.getPixelAt(2, 2).getARGB(), palette.fond) << (sombre ? "dark" : "light");

        const auto dossier = juce::SystemStats::getEnvironmentVariable("QUILLORA_CONSOLE_PICTURES", {});
        if (dossier.isNotEmpty())
        {
            juce::FileOutputStream sortie(juce::File(dossier).getChildFile(sombre ? "console-dark.png" : "console-light.png"));
            // JUCE opens an existing file for appending. Going back to the start and then
            // truncating drops the old picture; truncate cuts at the current position, so the
            // order matters.
            sortie.setPosition(0);
            sortie.truncate();
            juce::PNGImageFormat().writeImageToStream(premiere, sortie);
        }
    }
    // The two themes must differ, which also shows that the pixel comparison can fail.
    EXPECT_FALSE(memesPixels(photo(false), photo(true)));
}

TEST(VueConsole, AnySizeAHostForcesPaintsWithoutThrowingAndTheDefaultSizeGivesThePictureBack)
{
    console::VueConsole vue(nullptr);
    constexpr juce::uint32 maintenant = 100000;
    vue.montrer(tranchesFixes(maintenant), maintenant);
    const auto taille = vue.getBounds();
    const auto avant = vue.createComponentSnapshot(vue.getLocalBounds(), true, 1.0f);

    const juce::Point<int> tailles[] = { { 1, 1 }, { 0, 0 }, { 25, 10 }, { 300, 20 }, { 1, 3000 }, { 20000, 20000 } };
    for (const auto t : tailles)
    {
        SCOPED_TRACE(t.toString());
        ASSERT_NO_THROW(vue.setSize(t.x, t.y));
        ASSERT_NO_THROW(vue.montrer(tranchesFixes(maintenant), maintenant));
        // The snapshot is cut to the original bounds. A full 20000 by 20000 picture at four bytes
        // a pixel would take about 1.6 GB.
        ASSERT_NO_THROW(vue.createComponentSnapshot(vue.getLocalBounds().getIntersection(taille), true, 1.0f));
    }
    // After all the forced sizes, the first size must give the first picture again, so no layout
    // state may be left behind.
    vue.setSize(taille.getWidth(), taille.getHeight());
    EXPECT_TRUE(memesPixels(avant, vue.createComponentSnapshot(vue.getLocalBounds(), true, 1.0f)));
}
