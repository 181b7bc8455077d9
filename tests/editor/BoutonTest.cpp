// The rotary controls: value texts, angles, mouse gestures and scale marks.
#include "autoreglage/Texte.h"
#include "tests/editor/Fenetre.h"
#include "tests/support/ExpectedParameters.h"
#include "tests/support/HostListener.h"
#include "theme/SansDessin.h"

#include <gtest/gtest.h>

namespace
{
constexpr float troisQuarts = 2.356194f; // 135° in radians

using orvelle::autoreglage::utf8;

class Boutons : public testing::Test, protected FenetreOuverte
{
protected:
    // Plays a whole drag on the slider itself: press near the middle of its 71 × 71 area, one
    // move, then release with no button held. A negative y in deplacement drags upwards.
    void glisser(QuilloraEditor::Bouton& b, juce::Point<float> deplacement)
    {
        const juce::Point<float> depart { 35.0f, 35.0f };
        auto& c = b.curseur;
        c.mouseDown(evenementSouris(c, depart, depart));
        c.mouseDrag(evenementSouris(c, depart + deplacement, depart));
        c.mouseUp(evenementSouris(c, depart + deplacement, depart, {}));
    }
};
} // namespace

TEST(TexteDb, SignsTheValueAndWritesADecimalComma)
{
    struct Cas
    {
        double x;
        const char* texte;
    };
    // The minus sign is U+2212, three bytes in UTF-8, and not the ASCII hyphen. The literal is cut
    // after it because the digits of "18" would otherwise extend the escape. Negative zero must
    // print like zero, without a sign.
    const Cas cas[] = { { 3.5, "+3,5" }, { -18.0, "\xe2\x88\x92" "18,0" }, { 0.0, "0,0" }, { -0.0, "0,0" }, { 20.0, "+20,0" },
                        { -30.0, "\xe2\x88\x92" "30,0" } };
    for (const auto& c : cas)
        EXPECT_EQ(texteDb(c.x), utf8(c.texte)) << c.x;
}

TEST(PoliceEspacee, IsTheBoldDefaultTypefaceWithExtraSpacing)
{
    const auto police = policeEspacee(11.5f);
    EXPECT_FLOAT_EQ(police.getHeight(), 11.5f);
    EXPECT_TRUE(police.isBold());
    EXPECT_FLOAT_EQ(police.getExtraKerningFactor(), 0.14f);
    // Compared with a plain bold font of the same height, so a larger width can come only from the
    // extra spacing.
    EXPECT_GT(largeurTexte(police, "THRESHOLD"), largeurTexte(juce::Font(11.5f, juce::Font::bold), "THRESHOLD"));
}

TEST_F(Boutons, ValueTextsFollowEachParameterIncludingClampedIndexes)
{
    struct Cas
    {
        const char* id;
        double v;
        const char* texte;
    };
    // For ratio, attack, release and scHpf the value is an index into the choices, and one out of
    // range is held at the nearest end: ratio -1 gives "2:1" and 7 gives "10:1". Mix rounds halves
    // to the even number, so 50.5 reads "50 %" and 51.5 reads "52 %".
    const Cas cas[] = {
        { "threshold", -18.0, "\xe2\x88\x92" "18,0 dB" }, { "threshold", 6.0, "+6,0 dB" }, { "makeUp", 0.0, "0,0 dB" },
        { "makeUp", 3.5, "+3,5 dB" },   { "mix", 50.0, "50 %" },        { "mix", 50.5, "50 %" },
        { "mix", 51.5, "52 %" },        { "ratio", 0.0, "2:1" },        { "ratio", 0.5, "2:1" },
        { "ratio", 1.5, "10:1" },       { "ratio", -1.0, "2:1" },       { "ratio", 7.0, "10:1" },
        { "attack", 0.0, "0,1 ms" },    { "attack", 1.0, "0,3 ms" },    { "attack", 2.0, "1 ms" },
        { "attack", 3.0, "3 ms" },      { "attack", 4.0, "10 ms" },     { "attack", 5.0, "30 ms" },
        { "attack", 9.0, "30 ms" },     { "release", 0.0, "0,1 s" },    { "release", 1.0, "0,3 s" },
        { "release", 2.0, "0,6 s" },    { "release", 3.0, "1,2 s" },    { "release", 4.0, "Auto" },
        { "release", 12.0, "Auto" },    { "scHpf", -2.0, "Off" },       { "scHpf", 1.0, "60 Hz" },
        { "scHpf", 2.0, "90 Hz" },      { "scHpf", 3.0, "150 Hz" },     { "scHpf", 4.0, "150 Hz" },
    };
    for (const auto& c : cas)
        EXPECT_EQ(bouton(c.id).formater(c.v), utf8(c.texte)) << c.id << " " << c.v;
}

TEST_F(Boutons, PointerGoesFromMinus135AtTheMinimumToPlus135AtTheMaximum)
{
    for (auto& b : editeur->boutons)
    {
        auto& c = b->curseur;
        EXPECT_NEAR(b->angleDe(c.getMinimum()), -troisQuarts, 1e-5f) << b->etiquette;
        EXPECT_NEAR(b->angleDe(c.getMaximum()), troisQuarts, 1e-5f) << b->etiquette;
    }
    EXPECT_EQ(bouton("release").curseur.getMaximum(), 4.0) << "the last index is the maximum";
    // Ratio has the indexes 0, 1 and 2, so 1 lies halfway between -135° and +135°, at angle 0.
    EXPECT_NEAR(bouton("ratio").angleDe(1.0), 0.0f, 1e-5f) << "the middle of three choices points up";
}

TEST_F(Boutons, KnobIsPaintedWithItsPointerAtTheValueAngle)
{
    auto& b = bouton("threshold");
    // Reads the brightness 0.35 × 27 = 9.45 pixels from the knob's centre in the given direction.
    // The pointer is bright on a darker knob, so a high value means that it points that way.
    const auto clair = [&b](float angle) {
        const auto image = b.createComponentSnapshot(b.getLocalBounds(), false, 1.0f);
        const auto p = pointPolaire({ 64.0f, 56.0f }, 0.35f * 27.0f, angle);
        return image.getPixelAt(juce::roundToInt(p.x), juce::roundToInt(p.y)).getBrightness();
    };
    // The synchronous notification makes the change take full effect before clair takes its
    // snapshot on the next line.
    b.curseur.setValue(-30.0, juce::sendNotificationSync);
    EXPECT_GT(clair(-troisQuarts), 0.7f);
    EXPECT_LT(clair(troisQuarts), 0.4f);
    b.curseur.setValue(6.0, juce::sendNotificationSync);
    EXPECT_GT(clair(troisQuarts), 0.7f);
    EXPECT_LT(clair(-troisQuarts), 0.4f);
}

TEST_F(Boutons, VerticalDragOf260PixelsSweepsTheWholeRange)
{
    for (const char* id : { "threshold", "mix", "ratio", "attack" })
    {
        auto& b = bouton(id);
        auto& c = b.curseur;
        c.setValue(c.getMinimum(), juce::sendNotificationSync);
        glisser(b, { 0.0f, -260.0f });
        EXPECT_EQ(c.getValue(), c.getMaximum()) << id;
        glisser(b, { 0.0f, 130.0f });
        // The tolerance is wide because choices stop only at whole indexes: attack runs from 0 to
        // 5, so half of the range falls between 2 and 3, which sit at 0.4 and 0.6.
        EXPECT_NEAR(c.valueToProportionOfLength(c.getValue()), 0.5, 0.21) << id;
        // From about the middle, 260 pixels down asks for more than what is left of the range, so
        // this also checks that the value is held at the minimum.
        glisser(b, { 0.0f, 260.0f });
        EXPECT_EQ(c.getValue(), c.getMinimum()) << id;
        glisser(b, { 260.0f, 0.0f });
        EXPECT_EQ(c.getValue(), c.getMinimum()) << id << ": a horizontal drag does nothing";
    }
    auto& seuil = bouton("threshold");
    seuil.curseur.setValue(-30.0, juce::sendNotificationSync);
    // Half of the 260 pixels covers half of the 36 dB between -30 and 6, which is 18 dB and ends
    // at -12. The tolerance allows for one step of 0.1 dB.
    glisser(seuil, { 0.0f, -130.0f });
    EXPECT_NEAR(processeur.arbreParametres.getRawParameterValue("threshold")->load(), -12.0f, 0.11f)
        << "the drag reaches the parameter";
}

TEST_F(Boutons, DoubleClickAndAltClickResetToTheParameterDefaultAsOneHostGesture)
{
    for (const auto& expected : expectedParameters)
    {
        const char* id = expected.id;
        auto& c = bouton(id).curseur;
        const double valeurDefaut = expected.defaultValue;
        // Takes an end of the range that differs from the default. Starting at the default would
        // let the test pass even if the reset did nothing.
        const double autre = valeurDefaut == c.getMinimum() ? c.getMaximum() : c.getMinimum();
        const juce::Point<float> centre { 35.0f, 35.0f };

        c.setValue(autre, juce::sendNotificationSync);
        // Attached only after setValue, so that the three events counted below come from the
        // double-click alone.
        HostListener host;
        processeur.addListener(&host);
        c.mouseDoubleClick(evenementSouris(c, centre, centre, juce::ModifierKeys::leftButtonModifier, 2));
        // Done before the checks: ASSERT_EQ returns from the test when it fails, and the processor
        // would keep a pointer to a listener that is gone.
        processeur.removeListener(&host);
        EXPECT_EQ(c.getValue(), valeurDefaut) << id << " double-click";
        ASSERT_EQ(host.events.size(), 3) << id << ": " << host.events.joinIntoString(", ");
        EXPECT_TRUE(host.events[0].startsWith("begin ") && host.events[1].startsWith("set ") && host.events[2].startsWith("end "))
            << id << " double-click is one host gesture: " << host.events.joinIntoString(", ");

        c.setValue(autre, juce::sendNotificationSync);
        // The value is moved away again first, so the Alt-click has its own reset to prove and
        // does not profit from the double-click's.
        const auto alt = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
        c.mouseDown(evenementSouris(c, centre, centre, alt));
        c.mouseUp(evenementSouris(c, centre, centre, juce::ModifierKeys::altModifier));
        EXPECT_EQ(c.getValue(), valeurDefaut) << id << " Alt-click";
        EXPECT_FLOAT_EQ(processeur.arbreParametres.getRawParameterValue(id)->load(), static_cast<float>(valeurDefaut)) << id;
    }
}

TEST_F(Boutons, MinorMarksNearALabelledMarkAreHiddenAndChoicesHaveNone)
{
    // The 270° sweep (4.712389 radians) is cut into ten steps of 27° starting at -135°, so mark 1
    // sits at -108° and mark 5 points straight up. Marks 0 and 10 would be the two ends.
    const auto mineure = [](int i) { return static_cast<float>(i) * 4.712389f / 10.0f - troisQuarts; };
    struct Cas
    {
        const char* id;
        std::vector<int> restantes;
    };
    // Lists the marks that stay. Threshold loses mark 3, at -54°, while makeUp and mix lose mark
    // 5, at the top. The four controls with choices have none at all.
    const Cas cas[] = { { "threshold", { 1, 2, 4, 5, 6, 7, 8, 9 } }, { "makeUp", { 1, 2, 3, 4, 6, 7, 8, 9 } },
                        { "mix", { 1, 2, 3, 4, 6, 7, 8, 9 } },       { "ratio", {} },
                        { "attack", {} },                            { "release", {} },
                        { "scHpf", {} } };
    for (const auto& c : cas)
    {
        const auto angles = bouton(c.id).anglesMineurs();
        // Has to be fatal: the loop indexes restantes with positions from angles, and would read
        // past its end if angles were longer.
        ASSERT_EQ(angles.size(), c.restantes.size()) << c.id;
        for (size_t k = 0; k < angles.size(); ++k)
            EXPECT_NEAR(angles[k], mineure(c.restantes[k]), 1e-5f) << c.id;
    }
}

TEST_F(Boutons, TheSliderDrawsNothingAndTheControlPassesClicksToIt)
{
    for (auto& b : editeur->boutons)
    {
        EXPECT_EQ(&b->curseur.getLookAndFeel(), &orvelle::theme::sansDessin);
        EXPECT_EQ(b->curseur.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ(b->curseur.getTextBoxPosition(), juce::Slider::NoTextBox);
        // Both start at the opposite of the expected answer, so a call that left them untouched
        // would fail the checks.
        bool soi = true, enfants = false;
        b->getInterceptsMouseClicks(soi, enfants);
        EXPECT_FALSE(soi);
        EXPECT_TRUE(enfants);
        EXPECT_EQ(b->getComponentAt(64, 56), &b->curseur) << "a click on the knob reaches the slider";
    }
    auto& c = bouton("mix").curseur;
    // Starts fully transparent, so a single pixel painted by the slider or its look shows up as a
    // nonzero alpha.
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, false);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0) << x << "," << y;
}
