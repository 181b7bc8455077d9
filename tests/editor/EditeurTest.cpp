// The window's layout, status line, needle step and theme, painted off screen.
#include "autoreglage/Texte.h"
#include "reseau/Chef.h"
#include "tests/editor/Fenetre.h"
#include "tests/support/Attente.h"
#include "tests/support/Compression.h"
#include "theme/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// U+2212, the minus sign of the displayed texts. The bytes go through CharPointer_UTF8 because a
// juce::String built from a plain char pointer expects ASCII.
const juce::String moins = juce::String(juce::CharPointer_UTF8("\xe2\x88\x92"));

using orvelle::autoreglage::utf8;

class Editeur : public testing::Test, protected FenetreOuverte
{
};
} // namespace

TEST_F(Editeur, LayoutAt980By503PlacesEveryAreaAndControl)
{
    auto& e = *editeur;
    ASSERT_EQ(e.getBounds(), juce::Rectangle<int>(0, 0, 980, 503));
    // The areas are stacked with gaps of 8 pixels: the header ends at 48 and the panel starts at
    // 56, the panel ends at 405 and the status line starts at 413.
    EXPECT_EQ(e.zoneEntete, juce::Rectangle<int>(16, 12, 948, 36));
    EXPECT_EQ(e.zonePanneau, juce::Rectangle<int>(16, 56, 948, 349));
    EXPECT_EQ(e.zoneStatut, juce::Rectangle<int>(22, 413, 936, 20));
    EXPECT_EQ(e.zoneCadranGauche, juce::Rectangle<int>(70, 132, 190, 97));
    EXPECT_EQ(e.zoneCadranDroit, juce::Rectangle<int>(270, 132, 190, 97));
    // The union also takes in the 10 pixels between the meters: 190 + 10 + 190 = 390.
    EXPECT_EQ(e.zoneCadranGauche.getUnion(e.zoneCadranDroit), juce::Rectangle<int>(70, 132, 390, 97));

    struct Cas
    {
        juce::Component* controle;
        juce::Rectangle<int> attendu;
    };
    // Positions are relative to the window, not to the panel. The right-hand columns start every
    // 148 pixels (490, 638, 786), which is a control's 128 plus a gap of 20.
    const Cas cas[] = {
        { &bouton("threshold"), { 101, 284, 128, 118 } }, { &bouton("ratio"), { 490, 116, 128, 118 } },
        { &bouton("attack"), { 638, 116, 128, 118 } },    { &bouton("release"), { 786, 116, 128, 118 } },
        { &bouton("makeUp"), { 301, 284, 128, 118 } },    { &bouton("mix"), { 490, 284, 128, 118 } },
        { &bouton("scHpf"), { 638, 284, 128, 118 } },     { e.boutonAuto.get(), { 778, 325, 144, 30 } },
    };
    for (const auto& c : cas)
        EXPECT_EQ(c.controle->getBounds(), c.attendu) << c.controle->getBounds().toString();
    // The slider has the same place in each control. Other tests rely on it when they press at
    // (35, 35) in the slider or look at (64, 56) in the control.
    for (auto& b : e.boutons)
        EXPECT_EQ(b->curseur.getBounds(), juce::Rectangle<int>(28, 20, 71, 71));
}

TEST_F(Editeur, AnySizeAHostForcesKeepsTheLayoutAndTheWindowPaintsAsBeforeOnceGivenRoom)
{
    auto& e = *editeur;
    const juce::Rectangle<int> fenetre(980, 503);
    const auto avant = e.createComponentSnapshot(fenetre, true, 1.0f);
    // Copying a juce::Image shares its pixels, and comparing two of them asks whether they share
    // the same storage. That is how the loop can tell a kept faceplate from an identical one drawn
    // again.
    const auto facade = e.imageFacade;

    // A GTK socket hands the window its own 1 × 1 size first; others shrink, stretch or
    // collapse their frames while the window is open.
    const juce::Point<int> tailles[] = { { 1, 1 }, { 0, 0 }, { 25, 10 }, { 979, 502 }, { 981, 504 },
                                         { 1, 3000 }, { 20000, 20000 }, { 490, 251 } };
    for (const auto t : tailles)
    {
        SCOPED_TRACE(t.toString());
        ASSERT_NO_THROW(e.setSize(t.x, t.y));
        EXPECT_EQ(e.zonePanneau, juce::Rectangle<int>(16, 56, 948, 349));
        EXPECT_EQ(e.zoneStatut, juce::Rectangle<int>(22, 413, 936, 20));
        EXPECT_EQ(e.boutonAuto->getBounds(), juce::Rectangle<int>(778, 325, 144, 30));
        // The faceplate is the same picture, not one rendered again at the host's size.
        EXPECT_TRUE(e.imageFacade == facade);
        // The timer goes on ticking in a real window whatever its size, so a tick must work at
        // each of these sizes too.
        ASSERT_NO_THROW(e.timerCallback());
        // The snapshot is cut to the normal window area, otherwise the 20000 × 20000 case would
        // ask for an image of 400 million pixels. At 0 × 0 the area is empty and must be accepted
        // as well.
        ASSERT_NO_THROW(e.createComponentSnapshot(e.getLocalBounds().getIntersection(fenetre), true, 1.0f));
    }

    e.setSize(980, 503);
    const auto apres = e.createComponentSnapshot(fenetre, true, 1.0f);
    const juce::Image::BitmapData da(avant, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(apres, juce::Image::BitmapData::readOnly);
    // Differences are counted and checked once, so a failure gives the number of wrong pixels
    // instead of one message for each.
    int differents = 0;
    for (int y = 0; y < fenetre.getHeight(); ++y)
        for (int x = 0; x < fenetre.getWidth(); ++x)
            differents += da.getPixelColour(x, y) != db.getPixelColour(x, y) ? 1 : 0;
    EXPECT_EQ(differents, 0);
}

TEST_F(Editeur, EveryControlCarriesItsTooltipWordForWord)
{
    const char* textes[] = {
        "Threshold : le seuil. Plus il est bas, plus Quillora travaille (regarde l'aiguille : 1 à 3 dB sur un master, c'est "
        "la « colle »).",
        "Ratio : la force. 2:1 doux (master), 4:1 le classique du bus, 10:1 presque un limiteur (batterie écrasée).",
        "Attack : le temps avant que la compression morde. 10 ou 30 ms laissent passer les attaques du kick et de la caisse "
        "claire (du punch) ; 0,1 ms les tient.",
        "Release : le temps de retour. AUTO s'adapte au morceau : rapide après un coup isolé, lent quand la compression dure. "
        "Le choix le plus sûr.",
        "Make-Up : remonte le volume perdu par la compression (pour comparer à volume égal).",
        "Mix : compression parallèle. DRY = le son sans Quillora, WET = tout compressé ; entre les deux, la force du "
        "compressé et le naturel du son d'origine.",
        "SC HPF : Quillora n'écoute plus le grave sous cette fréquence pour décider (le kick ne fait plus pomper le mix). Le "
        "son, lui, n'est pas filtré.",
    };
    // Texts, knobs and expectedParameters are matched by index, so the texts must stay in the
    // order of the host's parameters.
    for (size_t i = 0; i < editeur->boutons.size(); ++i)
        EXPECT_EQ(editeur->boutons[i]->getTooltip(), utf8(textes[i])) << expectedParameters[i].id;
    EXPECT_EQ(editeur->boutonAuto->getTooltip(),
              utf8("Auto : lance la lecture et clique. Il écoute ta piste 6 secondes, puis règle les boutons d'après le son. "
                   "Clique encore pour revenir aux réglages d'avant."));
    EXPECT_EQ(editeur->boutonAuto->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    // With the editor as parent, the tooltips are shown inside its window and not as separate
    // windows on the desktop.
    EXPECT_EQ(editeur->infobulles.getParentComponent(), editeur.get());
}

TEST_F(Editeur, StatusFigureRoundsToOneDecimalAndHidesTinyReductions)
{
    struct Cas
    {
        float db;
        juce::String chiffre;
    };
    // Below 0.05 the figure is a bare 0 without sign or decimal; from 0.05 on it rounds to one
    // decimal, so the smallest one shown is −0,1. Whole numbers keep their decimal, as in −12,0.
    const Cas cas[] = { { 0.0f, "0" },        { 0.049f, "0" },          { 0.05f, moins + "0,1" },
                        { 2.34f, moins + "2,3" }, { 12.0f, moins + "12,0" } };
    for (const auto& c : cas)
    {
        // The status line takes its figure from the needle's value, so setting that is enough and
        // no audio has to be played.
        editeur->aiguilleDb = c.db;
        EXPECT_EQ(editeur->texteStatut(), utf8("R\xc3\xa9" "duction ") + c.chiffre + utf8(" dB \xc2\xb7 aucune latence"))
            << c.db;
    }
}

TEST_F(Editeur, StatusEndsWithTheLinkWhileALeaderIsConnected)
{
    orvelle::reseau::Chef chef;
    // The leader listens on the local machine only. Nothing here asks the processor to connect:
    // its membre has to find the leader by itself.
    ASSERT_TRUE(chef.beginWaitingForSocket(orvelle::reseau::portReseau(), "127.0.0.1"));
    // The link is made in the background, so the text can be checked only once estRelie says that
    // it is up.
    ASSERT_TRUE(attendreQue([this] { return processeur.membre.estRelie(); }, 10000));
    EXPECT_TRUE(editeur->texteStatut().endsWith(utf8(" \xc2\xb7 reli\xc3\xa9 \xc3\xa0 Palindra")));
}

TEST_F(Editeur, TickCopiesANewAutoReportOnce)
{
    // A tick with nothing to report must leave rapport empty, which shows that the text found
    // later comes from demarrer.
    editeur->timerCallback();
    EXPECT_TRUE(editeur->rapport.isEmpty());
    processeur.autoReglage.demarrer(); // not prepared: fails with a message
    editeur->timerCallback();
    EXPECT_EQ(editeur->rapport, processeur.autoReglage.getMessage());
    EXPECT_TRUE(editeur->rapport.startsWith("Auto : ")) << editeur->rapport;
}

TEST_F(Editeur, ReportSplitsTheStatusLineAndFillsItsRightPart)
{
    // Counts the bright pixels in the status line's right part. The line is 936 wide, so the count
    // starts at 936 / 3 + 16 = 328.
    const auto brillants = [this] {
        const auto image = editeur->createComponentSnapshot(editeur->zoneStatut, true, 1.0f);
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = image.getWidth() / 3 + 16; x < image.getWidth(); ++x)
                n += image.getPixelAt(x, y).getBrightness() > 0.6f ? 1 : 0;
        return n;
    };
    // The dark theme is needed for the count: with bright text on a dark background, a brightness
    // above 0.6 means text, while a light background would count everywhere.
    editeur->appliquerTheme(true);
    EXPECT_EQ(brillants(), 0) << "without a report the status text stays on the left";
    // Set directly, without running an analysis. The literals are cut after the escapes because
    // the 1 of "18" and the d of "duction" are hexadecimal digits.
    editeur->rapport = utf8("Batterie : ratio 4:1, attaque 10 ms, seuil \xe2\x88\x92" "18,0 dB pour 3 dB de r\xc3\xa9" "duction.");
    EXPECT_GT(brillants(), 100) << "the report in the bright colour right of the first third";
}

TEST_F(Editeur, NeedleFollowsTheReductionWithA100MsTimeConstantClampedTo200Ms)
{
    processeur.prepareToPlay(48000.0, 512);
    const float cible = compresserDuBruit(processeur);
    // The needle needs a real distance to cover, otherwise the checks below would pass with a
    // needle that never moves.
    ASSERT_GT(cible, 1.0f);

    editeur->aiguilleDb = 0.0f;
    // The last step is dated 10 s back instead of waiting. With the pause held at 0.2 s and a time
    // constant of 0.1 s, the needle covers 1 - e^-2, or 86 % of the way: for a target of 4 dB it
    // would stop at 3.46.
    editeur->derniereAiguilleMs = juce::Time::getMillisecondCounterHiRes() - 10000.0;
    editeur->avancerAiguille();
    EXPECT_NEAR(editeur->aiguilleDb, cible * (1.0f - std::exp(-2.0f)), 1e-3f) << "a long pause counts as 0.2 s";

    editeur->aiguilleDb = 0.0f;
    // A last step dated in the future makes the elapsed time negative. Used as it is, it would
    // push the needle away from its target.
    editeur->derniereAiguilleMs = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    editeur->avancerAiguille();
    EXPECT_EQ(editeur->aiguilleDb, 0.0f) << "time running backwards counts as no time";
}

TEST_F(Editeur, NeedleFallsBackAndSnapsToZeroBelowAHundredthOfADecibel)
{
    editeur->aiguilleDb = 6.0f;
    // One time constant with no reduction to follow: 6 × e^-1 = 2.21 dB. Each extra millisecond
    // spent before the call lowers this by about 0.02, hence the tolerance of 0.05.
    editeur->derniereAiguilleMs = juce::Time::getMillisecondCounterHiRes() - 100.0;
    editeur->avancerAiguille();
    EXPECT_NEAR(editeur->aiguilleDb, 6.0f * std::exp(-1.0f), 0.05f);

    // Starts just above the limit: after 5 ms it is 0.0101 × e^-0.05 = 0.0096, below 0.01, so it
    // must become exactly 0. Without the snap an exponential would creep towards zero for a long
    // time.
    editeur->aiguilleDb = 0.0101f;
    editeur->derniereAiguilleMs = juce::Time::getMillisecondCounterHiRes() - 5.0;
    editeur->avancerAiguille();
    EXPECT_EQ(editeur->aiguilleDb, 0.0f);
}

TEST_F(Editeur, ThemeSetsTheBackgroundAndTheTooltipColours)
{
    using namespace orvelle::theme;
    const auto bulle = [this] { return editeur->apparence.findColour(juce::TooltipWindow::backgroundColourId); };

    editeur->appliquerTheme(true);
    EXPECT_EQ(paletteCourante, &paletteSombre);
    // The point (2, 2) lies outside the header and the panel, so it shows the bare background of
    // the window.
    EXPECT_EQ(pixelFenetre(*editeur, 2, 2).getARGB(), 0xff0b0b0cu);
    // Kept so that the last check can compare against the dark colour as it was before the light
    // theme had been applied.
    const auto bulleSombre = bulle();

    editeur->appliquerTheme(false);
    EXPECT_EQ(paletteCourante, &paletteClaire);
    EXPECT_EQ(pixelFenetre(*editeur, 2, 2).getARGB(), 0xfff4f3f8u);
    EXPECT_EQ(bulle().getARGB(), 0xffffffffu);
    EXPECT_EQ(editeur->apparence.findColour(juce::TooltipWindow::textColourId).getARGB(), 0xff17151fu);
    EXPECT_EQ(editeur->apparence.findColour(juce::TooltipWindow::outlineColourId).getARGB(), 0xffc6c3d3u);
    // The colours are set on apparence, so they reach the tooltips only if the tooltip window uses
    // that same object.
    EXPECT_EQ(&editeur->infobulles.getLookAndFeel(), &editeur->apparence);

    editeur->appliquerTheme(true);
    EXPECT_EQ(bulle(), bulleSombre) << "the dark scheme replaces the light tooltip colours";
}

TEST_F(Editeur, ClosingTheWindowLeavesTheParametersAndReopeningRestoresThem)
{
    bouton("threshold").curseur.setValue(-18.0, juce::sendNotificationSync);
    // The first editor is destroyed before the second is created, while the processor lives on;
    // the value can survive only in the processor's parameters.
    editeur.reset();
    EXPECT_FLOAT_EQ(processeur.arbreParametres.getRawParameterValue("threshold")->load(), -18.0f);
    // createEditor returns a pointer to the base class and hands over ownership, which editeur
    // takes. The cast gives null for any other type of editor.
    editeur.reset(dynamic_cast<QuilloraEditor*>(processeur.createEditor()));
    EXPECT_EQ(bouton("threshold").curseur.getValue(), -18.0);
    // The needle is not part of the saved state: a new window starts it at rest.
    EXPECT_EQ(editeur->aiguilleDb, 0.0f);
}

TEST_F(Editeur, TimerChecksTheSystemThemeOnEveryThirtiethTick)
{
    int appels = 0;
    // Replaces the editor's own callback by a counter, so the detected change is counted and no
    // theme is applied.
    editeur->suivi.rappel = [&appels](bool) { ++appels; };
    editeur->suivi.sombre = ! orvelle::theme::estSombre(); // the next check sees a change
    editeur->compteurTheme = 0;
    // Runs 29 ticks, one short of the check. The counter reaches 29 and the single tick after the
    // loop has to trigger the check and set it back to 0.
    for (int tick = 1; tick < 30; ++tick)
        editeur->timerCallback();
    EXPECT_EQ(appels, 0);
    EXPECT_EQ(editeur->compteurTheme, 29);
    editeur->timerCallback();
    EXPECT_EQ(appels, 1);
    EXPECT_EQ(editeur->compteurTheme, 0);
    // Thirty more ticks bring exactly one more check. The first one has already recorded the
    // current setting, so this one finds no change and must not call back.
    for (int tick = 0; tick < 30; ++tick)
        editeur->timerCallback();
    EXPECT_EQ(appels, 1) << "an unchanged setting is not applied again";
}
