// The Auto button: its label from the Auto state, its font, and its clicks.
#include "autoreglage/Texte.h"
#include "tests/editor/Fenetre.h"
#include "tests/support/Attente.h"
#include "tests/support/Noise.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
using Etat = orvelle::autoreglage::Auto::Etat;
using orvelle::autoreglage::Resultat;

// Serves both prepareToPlay and the conversion of seconds to samples in enregistrer, so a recorded
// second lasts as long for the test as for the processor.
constexpr double frequence = 48000.0;
constexpr int timeoutMs = 10000;

using orvelle::autoreglage::utf8;

class BoutonAutoTest : public testing::Test, protected FenetreOuverte
{
protected:
    // Atomic because the analysis set in SetUp polls it while the test thread writes it. The tests
    // watch for Etat::calcul while that loop is still running, so the two run at the same time.
    std::atomic<bool> finirCalcul { false };

    void SetUp() override
    {
        processeur.prepareToPlay(frequence, 512);
        // The analysis waits until the test lets it finish, so that "calcul" can be seen.
        processeur.autoReglage.setAnalyse([this](const juce::AudioBuffer<float>&, double) {
            while (! finirCalcul)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Resultat r;
            // Fixed values in place of a real analysis: -24 is what the click test later reads
            // back from the threshold parameter.
            r.valeurs = { { "threshold", -24.0f }, { "ratio", 2.0f } };
            r.message = "Auto : essai.";
            return r;
        });
    }

    // Lets go of an analysis that is still looping. A test that stops early on a failed ASSERT
    // while the state is calcul would otherwise leave the loop running for ever.
    void TearDown() override { finirCalcul = true; }

    QuilloraEditor::BoutonAuto& bouton() { return *editeur->boutonAuto; }

    // Presses in the middle of the 144 × 30 button and releases at relache, by default the same
    // spot. The events go straight to the button's handlers, and appui must be true only between
    // the two.
    void cliquer(juce::Point<float> relache = { 72.0f, 15.0f })
    {
        auto& b = bouton();
        const juce::Point<float> appui { 72.0f, 15.0f };
        b.mouseDown(evenementSouris(b, appui, appui));
        EXPECT_TRUE(b.appui);
        b.mouseUp(evenementSouris(b, relache, appui, {}));
        EXPECT_FALSE(b.appui);
    }

    // Adds noise to what is already recorded, without going through the processor's audio
    // callback: 0.5 s makes 24000 samples in each of 2 channels.
    void enregistrer(double secondes)
    {
        const auto bloc = noiseBuffer(2, static_cast<int>(secondes * frequence), 7, 0.5f);
        processeur.autoReglage.capturer(bloc);
    }

    // Calls majTexte first, because texte holds the label as it was at the last refresh and would
    // otherwise be out of date after enregistrer.
    juce::String libelle()
    {
        bouton().majTexte();
        return bouton().texte;
    }
};
} // namespace

TEST(BoutonAutoPolice, LabelsOfMoreThanTwelveCharactersUseTheSmallerFont)
{
    struct Cas
    {
        const char* texte;
        float hauteur;
    };
    // The limit counts characters, not bytes: eleven letters and an É make 12 characters but 13
    // bytes of UTF-8, and still get 12.5. The literals are cut after \x89 because the C that
    // follows is a hexadecimal digit and would be read as part of the escape.
    const Cas cas[] = { { "AUTO", 12.5f },
                        { "CALCUL\xe2\x80\xa6", 12.5f },
                        { "\xc3\x89" "COUTE\xe2\x80\xa6 6 s", 12.5f },
                        { "ABCDEFGHIJK\xc3\x89", 12.5f },
                        { "ABCDEFGHIJKLM", 10.5f },
                        { "ANNULER L'AUTO", 10.5f },
                        { "LANCE LA LECTURE\xe2\x80\xa6", 10.5f } };
    for (const auto& c : cas)
        EXPECT_EQ(QuilloraEditor::BoutonAuto::hauteurPolice(utf8(c.texte)), c.hauteur) << c.texte;
}

TEST_F(BoutonAutoTest, LabelFollowsTheAutoStateAndTheRecordedCount)
{
    auto& reglage = processeur.autoReglage;
    EXPECT_EQ(libelle(), "AUTO");
    EXPECT_EQ(bouton().etatAffiche, Etat::repos);

    cliquer();
    EXPECT_EQ(reglage.getEtat(), Etat::ecoute);
    EXPECT_EQ(bouton().texte, utf8("LANCE LA LECTURE\xe2\x80\xa6")) << "mouseUp refreshes the label";
    EXPECT_EQ(bouton().progressionAffichee, 0.0f);

    struct Cas
    {
        double secondes; // recorded in total
        const char* texte;
    };
    // The label shows whole seconds still to record: with 1.5 s recorded, 4.5 s remain and it
    // reads 5. At 6.0 s it already reads CALCUL… although etatAffiche is still ecoute; the change
    // of state is awaited after the loop.
    const Cas cas[] = { { 0.01, "\xc3\x89" "COUTE\xe2\x80\xa6 6 s" }, { 0.5, "\xc3\x89" "COUTE\xe2\x80\xa6 6 s" },
                        { 1.5, "\xc3\x89" "COUTE\xe2\x80\xa6 5 s" },  { 3.5, "\xc3\x89" "COUTE\xe2\x80\xa6 3 s" },
                        { 5.5, "\xc3\x89" "COUTE\xe2\x80\xa6 1 s" },  { 6.0, "CALCUL\xe2\x80\xa6" } };
    double deja = 0.0;
    for (const auto& c : cas)
    {
        // secondes is a running total, so only the difference is recorded: the second case adds
        // 0.5 - 0.01 = 0.49 s.
        enregistrer(c.secondes - deja);
        deja = c.secondes;
        EXPECT_EQ(libelle(), utf8(c.texte)) << c.secondes;
        EXPECT_EQ(bouton().etatAffiche, Etat::ecoute);
        // The tolerance of 0.004 is worth 24 ms of the 6 s recording.
        EXPECT_NEAR(bouton().progressionAffichee, c.secondes / 6.0, 0.004) << c.secondes;
    }

    ASSERT_TRUE(attendreQue([&] { return reglage.getEtat() == Etat::calcul; }, timeoutMs));
    EXPECT_EQ(libelle(), utf8("CALCUL\xe2\x80\xa6"));
    EXPECT_EQ(bouton().progressionAffichee, 0.0f) << "no bar while computing";

    finirCalcul = true;
    ASSERT_TRUE(attendreQue([&] { return reglage.getEtat() == Etat::applique; }, timeoutMs));
    EXPECT_EQ(libelle(), "ANNULER L'AUTO");
}

TEST_F(BoutonAutoTest, ClicksStartStopAndUndoButDoNothingWhileComputing)
{
    auto& reglage = processeur.autoReglage;
    auto* seuil = processeur.arbreParametres.getRawParameterValue("threshold");
    // Kept to check the undo at the end, which must bring back this value and not just leave the
    // -24 of the analysis.
    const float avant = seuil->load();

    cliquer();
    ASSERT_EQ(reglage.getEtat(), Etat::ecoute);
    cliquer();
    EXPECT_EQ(reglage.getEtat(), Etat::repos) << "a click while listening stops";
    EXPECT_EQ(bouton().texte, "AUTO");

    cliquer();
    enregistrer(6.0);
    // The state must have reached calcul before the next click, or the click would land in ecoute
    // and stop the run instead.
    ASSERT_TRUE(attendreQue([&] { return reglage.getEtat() == Etat::calcul; }, timeoutMs));
    cliquer();
    EXPECT_EQ(reglage.getEtat(), Etat::calcul) << "a click while computing does nothing";

    finirCalcul = true;
    ASSERT_TRUE(attendreQue([&] { return reglage.getEtat() == Etat::applique; }, timeoutMs));
    EXPECT_FLOAT_EQ(seuil->load(), -24.0f);
    cliquer();
    EXPECT_EQ(reglage.getEtat(), Etat::repos) << "a click on ANNULER L'AUTO undoes";
    EXPECT_FLOAT_EQ(seuil->load(), avant);
    EXPECT_EQ(bouton().texte, "AUTO");
}

TEST_F(BoutonAutoTest, ReleaseOutsideTheButtonDoesNothing)
{
    // The button covers x from 0 to 143 and y from 0 to 29, so 144 and 30 are the first
    // coordinates outside on the right and below, and -1 is the first on the left and above.
    for (const auto relache : { juce::Point<float>(144.0f, 15.0f), juce::Point<float>(72.0f, 30.0f),
                                juce::Point<float>(-1.0f, 15.0f), juce::Point<float>(72.0f, -1.0f) })
    {
        cliquer(relache);
        EXPECT_EQ(processeur.autoReglage.getEtat(), Etat::repos) << relache.toString();
    }
    // Comes last because this click does start a run, and the loop above needs the state to stay
    // at repos.
    cliquer({ 143.0f, 29.0f });
    EXPECT_EQ(processeur.autoReglage.getEtat(), Etat::ecoute) << "the last pixel inside still clicks";
}

TEST_F(BoutonAutoTest, PressSinksTheFaceByOnePixel)
{
    auto& b = bouton();
    // Finds the brightest row in the button's middle column, between y = 2 and y = 11. The strict
    // comparison keeps the upper row when two are equally bright, and -1 means that every row was
    // black.
    const auto rangeeDuReflet = [&b] {
        const auto image = b.createComponentSnapshot(b.getLocalBounds(), false, 1.0f);
        int meilleure = -1;
        float clair = 0.0f;
        for (int y = 2; y < 12; ++y)
            if (image.getPixelAt(72, y).getBrightness() > clair)
            {
                clair = image.getPixelAt(72, y).getBrightness();
                meilleure = y;
            }
        return meilleure;
    };
    const int haut = rangeeDuReflet();
    // Set by hand, without a mouse event, so that the pressed look is the sole change between the
    // two snapshots.
    b.appui = true;
    EXPECT_EQ(rangeeDuReflet(), haut + 1);
}
