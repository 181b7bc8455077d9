// What a screen reader is given, through JUCE's accessibility handlers of a
// window on a real X server: roles, titles, values, ranges and descriptions,
// values set as a screen reader sets them, and the Auto button's press action.
#include "autoreglage/Texte.h"
#include "tests/editor/FenetreX11.h"
#include "tests/support/HostListener.h"

#include <gtest/gtest.h>

namespace
{
using Etat = orvelle::autoreglage::Auto::Etat;
using orvelle::autoreglage::utf8;

// The protected base keeps the window's helpers available to the tests, while the helpers below go
// from a component to what a screen reader would query.
class Accessibilite : public testing::Test, protected FenetreAffichee
{
protected:
    void SetUp() override { processeur.prepareToPlay(48000.0, 512); }

    juce::AccessibilityHandler& acces(juce::Component& c)
    {
        auto* handler = c.getAccessibilityHandler();
        // A function returning a reference cannot use ASSERT, which needs a void return. Throwing
        // still fails the test instead of dereferencing null.
        if (handler == nullptr)
            throw std::runtime_error("no accessibility handler");
        return *handler;
    }

    // The handler is that of the knob's inner curseur, not of the knob itself. This name hides the
    // base's bouton, so tests that want the knob write FenetreAffichee::bouton.
    juce::AccessibilityHandler& bouton(const char* id) { return acces(FenetreAffichee::bouton(id).curseur); }
    juce::String valeur(const char* id) { return bouton(id).getValueInterface()->getCurrentValueAsString(); }
};

// For choice parameters the range is that of the index, not of the printed value: Ratio runs from
// 0 to 2 in steps of 1 while its text reads 4:1.
struct Attendu
{
    const char* id;
    const char* titre;
    const char* valeur;
    double minimum, maximum, pas;
};

// A fresh instance's knobs as the window prints them.
const Attendu attendus[] = {
    { "threshold", "Threshold", "\xe2\x88\x92" "10,0 dB", -30.0, 6.0, 0.1 },
    { "ratio", "Ratio", "4:1", 0.0, 2.0, 1.0 },
    { "attack", "Attack", "10 ms", 0.0, 5.0, 1.0 },
    { "release", "Release", "Auto", 0.0, 4.0, 1.0 },
    { "makeUp", "Make-Up", "0,0 dB", 0.0, 20.0, 0.1 },
    { "mix", "Mix", "100 %", 0.0, 100.0, 1.0 },
    { "scHpf", "SC HPF", "Off", 0.0, 3.0, 1.0 },
};
} // namespace

TEST_F(Accessibilite, KnobsAreSlidersWithTheHostNameTheWindowTextTheRangeAndTheTooltip)
{
    for (const auto& a : attendus)
    {
        auto& h = bouton(a.id);
        EXPECT_EQ(h.getRole(), juce::AccessibilityRole::slider) << a.id;
        EXPECT_EQ(h.getTitle(), a.titre);
        // Stops the test here, because the lines below dereference the interface.
        ASSERT_NE(h.getValueInterface(), nullptr) << a.id;
        EXPECT_FALSE(h.getValueInterface()->isReadOnly()) << a.id;
        EXPECT_EQ(h.getValueInterface()->getCurrentValueAsString(), utf8(a.valeur)) << a.id;
        const auto plage = h.getValueInterface()->getRange();
        EXPECT_NEAR(plage.getMinimumValue(), a.minimum, 1e-6) << a.id;
        EXPECT_NEAR(plage.getMaximumValue(), a.maximum, 1e-6) << a.id;
        EXPECT_NEAR(plage.getInterval(), a.pas, 1e-6) << a.id;
        const auto infobulle = FenetreAffichee::bouton(a.id).getTooltip();
        // Checked first, since two empty strings would satisfy the comparison that follows.
        EXPECT_TRUE(infobulle.isNotEmpty()) << a.id;
        EXPECT_EQ(h.getDescription(), infobulle) << a.id;
    }
}

TEST_F(Accessibilite, TheAutoButtonIsAButtonWithItsLabelAndTooltipAndThePressActionClicksIt)
{
    // The same handler is kept through both presses, so the titles read later show that it follows
    // the label without being fetched again.
    auto& h = acces(*editeur->boutonAuto);
    EXPECT_EQ(h.getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ(h.getTitle(), "AUTO");
    EXPECT_EQ(h.getDescription(), editeur->boutonAuto->getTooltip());
    EXPECT_TRUE(editeur->boutonAuto->getTooltip().startsWith("Auto : "));
    ASSERT_TRUE(h.getActions().contains(juce::AccessibilityActionType::press));

    EXPECT_TRUE(h.getActions().invoke(juce::AccessibilityActionType::press));
    EXPECT_EQ(processeur.autoReglage.getEtat(), Etat::ecoute);
    EXPECT_EQ(h.getTitle(), utf8("LANCE LA LECTURE\xe2\x80\xa6")) << "the title follows the label";
    // The action toggles: pressed while listening, it returns to rest and the label goes back with
    // it.
    h.getActions().invoke(juce::AccessibilityActionType::press);
    EXPECT_EQ(processeur.autoReglage.getEtat(), Etat::repos);
    EXPECT_EQ(h.getTitle(), "AUTO");
}

TEST_F(Accessibilite, TheStatusLineReadsAsTextWithTheReportOnceThereIsOne)
{
    auto& h = acces(*editeur->ligneStatut);
    EXPECT_EQ(h.getRole(), juce::AccessibilityRole::staticText);
    // The literal is split after the accented letter because the d that follows is itself a hex
    // digit and would be read as part of the escape.
    EXPECT_EQ(h.getTitle(), utf8("R\xc3\xa9" "duction 0 dB \xc2\xb7 aucune latence"));
    // Set directly, with no refresh between the two reads, so the title has to be built when it is
    // asked for.
    editeur->rapport = "Auto : essai.";
    EXPECT_EQ(h.getTitle(), utf8("R\xc3\xa9" "duction 0 dB \xc2\xb7 aucune latence \xc2\xb7 Auto : essai."));
}

TEST_F(Accessibilite, AScreenReaderMeetsTheKnobsInHostOrderThenAutoThenTheStatusLine)
{
    const auto enfants = acces(*editeur).getChildren();
    // The two extra children are the Auto button and the status line. The size is asserted before
    // the indexing below relies on it.
    ASSERT_EQ(enfants.size(), std::size(attendus) + 2);
    for (size_t i = 0; i < std::size(attendus); ++i)
        EXPECT_EQ(enfants[i], &bouton(attendus[i].id)) << i;
    EXPECT_EQ(enfants[std::size(attendus)], &acces(*editeur->boutonAuto));
    EXPECT_EQ(enfants.back(), &acces(*editeur->ligneStatut));
}

TEST_F(Accessibilite, AValueSetThroughTheValueInterfaceIsOneHostGestureOnAValidStep)
{
    struct Cas
    {
        const char* id;
        double demande;
        float obtenu;
        const char* texte;
    };
    // Requests are rounded to a step and held in range: -12.34 becomes -12.3, 25 dB stops at 20,
    // ratio 1.6 becomes index 2 and reads 10:1, and release -3 becomes index 0 and reads 0,1 s.
    const Cas cas[] = { { "threshold", -12.34, -12.3f, "\xe2\x88\x92" "12,3 dB" }, { "makeUp", 25.0, 20.0f, "+20,0 dB" },
                        { "mix", 33.3, 33.0f, "33 %" },        { "ratio", 1.6, 2.0f, "10:1" },
                        { "release", -3.0, 0.0f, "0,1 s" },    { "scHpf", 2.2, 2.0f, "90 Hz" } };
    for (const auto& c : cas)
    {
        HostListener hote;
        // Registered only around the one call, so earlier changes cannot add events, and removed
        // before the listener goes out of scope.
        processeur.addListener(&hote);
        bouton(c.id).getValueInterface()->setValue(c.demande);
        processeur.removeListener(&hote);
        EXPECT_NEAR(processeur.arbreParametres.getRawParameterValue(c.id)->load(), c.obtenu, 1e-4f) << c.id;
        EXPECT_EQ(valeur(c.id), utf8(c.texte)) << c.id;
        // Exactly three events: a second set, or a begin without its end, would mean the host does
        // not see one clean gesture.
        ASSERT_EQ(hote.events.size(), 3) << c.id << ": " << hote.events.joinIntoString(", ");
        EXPECT_TRUE(hote.events[0].startsWith("begin ") && hote.events[1].startsWith("set ") && hote.events[2].startsWith("end "))
            << c.id << ": " << hote.events.joinIntoString(", ");
    }
}

TEST_F(Accessibilite, ValueTextsFollowParameterChangesFromTheHost)
{
    for (const auto& p : expectedParameters)
    {
        auto* parametre = processeur.arbreParametres.getParameter(p.id);
        // Hosts exchange values between 0 and 1, so the table's value is converted before it is
        // sent.
        const float normalise = parametre->convertTo0to1(p.movedValue);
        // As a VST3 host's change arrives: the value, then the plug-in's own listeners.
        parametre->setValue(normalise);
        parametre->sendValueChangedMessageToListeners(normalise);
        pomper(50);
        EXPECT_EQ(valeur(p.id), FenetreAffichee::bouton(p.id).formater(p.movedValue)) << p.id;
        // Guards the check above: if the moved value printed like the default, a knob that never
        // followed the host would still pass.
        EXPECT_NE(valeur(p.id), FenetreAffichee::bouton(p.id).formater(p.defaultValue)) << p.id;
    }
}
