// The window without a mouse, on a real X server: the focus order, the focus
// ring, and keys that reach the host as one gesture each.
#include "autoreglage/Texte.h"
#include "tests/editor/FenetreX11.h"
#include "tests/support/HostListener.h"
#include "theme/Palette.h"

#include <gtest/gtest.h>

namespace
{
using Etat = orvelle::autoreglage::Auto::Etat;

class Clavier : public testing::Test, protected FenetreAffichee
{
protected:
    void SetUp() override
    {
        processeur.prepareToPlay(48000.0, 512);
        // Keys go to whatever holds the focus, so without it the tests would mean nothing. A fatal
        // failure here makes GoogleTest skip the test's body.
        ASSERT_TRUE(activer()) << "the window never got the keyboard focus";
    }

    static juce::Component* focus() { return juce::Component::getCurrentlyFocusedComponent(); }

    // The controls in the order Tab visits them.
    std::vector<juce::Component*> ordreTab()
    {
        // Built from the editor's own list, so the test fixes the rule (knobs in list order, then
        // Auto) and not seven hard-coded names.
        std::vector<juce::Component*> ordre;
        for (auto& b : editeur->boutons)
            ordre.push_back(&b->curseur);
        ordre.push_back(editeur->boutonAuto.get());
        return ordre;
    }

    // Taken at scale 1 from the editor's origin, so a pixel in the image has the same coordinates
    // as in the window.
    juce::Image image() { return editeur->createComponentSnapshot(editeur->getLocalBounds(), true, 1.0f); }

    // The window's pixel at the top of a knob's focus ring.
    juce::Colour hautAnneau(const juce::Image& i, const char* id)
    {
        // The knob's centre is at (64, 56) inside its control, and the ring passes 32 pixels above
        // it.
        const auto& b = bouton(id);
        return i.getPixelAt(b.getX() + 64, b.getY() + 56 - 32);
    }
};

bool estAccent(juce::Colour c)
{
    // Each channel may be off by up to 23, so the ring is recognised even where its colour is not
    // exactly the accent.
    constexpr int tolerance = 24;
    const juce::Colour accent(orvelle::theme::accent);
    return std::abs(c.getRed() - accent.getRed()) < tolerance && std::abs(c.getGreen() - accent.getGreen()) < tolerance
        && std::abs(c.getBlue() - accent.getBlue()) < tolerance;
}
} // namespace

TEST_F(Clavier, TabVisitsTheSevenKnobsInHostOrderThenAutoAndShiftTabGoesBack)
{
    const auto ordre = ordreTab();
    // Eight Tabs, one for each control. The one after the loop checks the wrap, and leaves the
    // focus on the first knob for the Shift+Tab steps.
    for (size_t i = 0; i < ordre.size(); ++i)
    {
        EXPECT_TRUE(touche(juce::KeyPress::tabKey));
        EXPECT_EQ(focus(), ordre[i]) << "Tab number " << i + 1;
    }
    touche(juce::KeyPress::tabKey);
    EXPECT_EQ(focus(), ordre.front()) << "Tab after Auto wraps to the first knob";

    const juce::ModifierKeys maj(juce::ModifierKeys::shiftModifier);
    touche(juce::KeyPress::tabKey, maj);
    EXPECT_EQ(focus(), ordre.back()) << "Shift+Tab from the first knob wraps to Auto";
    touche(juce::KeyPress::tabKey, maj);
    // The last knob, just before Auto in the order, which shows that Shift+Tab goes on backwards
    // after the wrap.
    EXPECT_EQ(focus(), ordre[ordre.size() - 2]);

    // Puts the focus back on the window itself. Without it the next Shift+Tab would start from a
    // knob and prove something else.
    ASSERT_TRUE(activer());
    touche(juce::KeyPress::tabKey, maj);
    EXPECT_EQ(focus(), ordre.back()) << "Shift+Tab from the window itself goes to the last control";
}

TEST_F(Clavier, AClickGivesAControlFocusWithoutTheRing)
{
    const auto avant = image();
    // Lands at (64, 53) in the 128 × 118 control, inside the slider's area.
    clic(bouton("mix").getBounds().getCentre().toFloat().translated(0.0f, -6.0f));
    EXPECT_EQ(focus(), &bouton("mix").curseur);
    clic(editeur->boutonAuto->getBounds().getCentre().toFloat());
    EXPECT_EQ(focus(), editeur->boutonAuto.get());
    editeur->boutonAuto->cliquer(); // the click started a run: stop it, the label is back
    souris({ 5.0f, 5.0f });          // and no hover

    const auto apres = image();
    // The Auto button still holds the focus here, so an exact match with the first image shows
    // that focus gained by mouse draws no ring, and that neither click left another trace.
    for (int y = 0; y < avant.getHeight(); ++y)
        for (int x = 0; x < avant.getWidth(); ++x)
            ASSERT_EQ(apres.getPixelAt(x, y), avant.getPixelAt(x, y)) << "at " << x << "," << y;
}

TEST_F(Clavier, TheRingShowsOnTheControlThatTabReachedAndOnlyThere)
{
    // The reference without any focus ring. It must be taken before the first Tab, since the later
    // checks compare against it.
    const auto sans = image();
    EXPECT_FALSE(estAccent(hautAnneau(sans, "threshold")));

    touche(juce::KeyPress::tabKey);
    const auto seuil = image();
    EXPECT_TRUE(estAccent(hautAnneau(seuil, "threshold"))) << hautAnneau(seuil, "threshold").toString();
    EXPECT_FALSE(estAccent(hautAnneau(seuil, "ratio")));

    touche(juce::KeyPress::tabKey);
    const auto ratio = image();
    EXPECT_EQ(hautAnneau(ratio, "threshold"), hautAnneau(sans, "threshold")) << "the ring leaves with the focus";
    EXPECT_TRUE(estAccent(hautAnneau(ratio, "ratio")));

    // Two Tabs have reached ratio, the second knob; six more make eight, which is the Auto button.
    for (int i = 0; i < 6; ++i)
        touche(juce::KeyPress::tabKey);
    ASSERT_EQ(focus(), editeur->boutonAuto.get());
    // The middle of the button's top edge, one pixel down: the button is 144 wide.
    const auto haut = editeur->boutonAuto->getBounds().getTopLeft() + juce::Point<int>(72, 1);
    EXPECT_TRUE(estAccent(image().getPixelAt(haut.x, haut.y))) << "the Auto button's ring";
    EXPECT_FALSE(estAccent(sans.getPixelAt(haut.x, haut.y)));

    // Takes the focus away from the Auto button, after which each pixel must be back to the
    // reference, not just those of the ring.
    ASSERT_TRUE(activer());
    const auto apres = image();
    for (int y = 0; y < sans.getHeight(); ++y)
        for (int x = 0; x < sans.getWidth(); ++x)
            ASSERT_EQ(apres.getPixelAt(x, y), sans.getPixelAt(x, y)) << "no control focused: today's pixels, at " << x << "," << y;
}

TEST_F(Clavier, EachKeyOnAFocusedKnobIsOneHostGestureToItsValue)
{
    struct Cas
    {
        const char* id;
        double depart;
        int touche;
        double attendu;
    };
    using K = juce::KeyPress;
    // Arrows move by one step and the page keys by a larger one: 0.1 and 1 dB for threshold, 1 and
    // 10 for mix, one index in both cases for choices. Results are held within the range, so 5.5
    // plus a page gives 6 and not 6.5. Delete and Backspace go to the default, such as -10 for
    // threshold.
    const Cas cas[] = {
        { "threshold", -10.0, K::upKey, -9.9 },     { "threshold", -10.0, K::rightKey, -9.9 },
        { "threshold", -10.0, K::downKey, -10.1 },  { "threshold", -10.0, K::leftKey, -10.1 },
        { "threshold", -10.0, K::pageUpKey, -9.0 }, { "threshold", -10.0, K::pageDownKey, -11.0 },
        { "threshold", -10.0, K::homeKey, -30.0 },  { "threshold", -10.0, K::endKey, 6.0 },
        { "threshold", -20.0, K::deleteKey, -10.0 }, { "threshold", 3.0, K::backspaceKey, -10.0 },
        { "threshold", 5.5, K::pageUpKey, 6.0 },    { "makeUp", 0.0, K::downKey, 0.0 },
        { "makeUp", 19.9, K::upKey, 20.0 },        { "mix", 50.0, K::upKey, 51.0 },
        { "mix", 50.0, K::pageDownKey, 40.0 },      { "mix", 40.0, K::deleteKey, 100.0 },
        { "ratio", 1.0, K::upKey, 2.0 },            { "ratio", 1.0, K::pageDownKey, 0.0 },
        { "ratio", 2.0, K::pageUpKey, 2.0 },        { "attack", 0.0, K::endKey, 5.0 },
        { "release", 4.0, K::leftKey, 3.0 },        { "release", 0.0, K::pageUpKey, 1.0 },
        { "scHpf", 2.0, K::homeKey, 0.0 },          { "scHpf", 3.0, K::backspaceKey, 0.0 },
    };
    for (const auto& c : cas)
    {
        auto& b = bouton(c.id);
        // The start value is set before the listener is attached, so its own notifications are not
        // counted among the key's events.
        b.curseur.setValue(c.depart, juce::sendNotificationSync);
        b.curseur.grabKeyboardFocus();
        // Read back from the slider and not taken from depart, so the comparison below uses the
        // value that the key really started from.
        const double avant = b.curseur.getValue();
        HostListener hote;
        processeur.addListener(&hote);
        EXPECT_TRUE(touche(c.touche)) << c.id << " " << c.touche;
        // Removed before any check, as a failed ASSERT would leave the test while the processor
        // still pointed to this local listener.
        processeur.removeListener(&hote);

        const auto message = juce::String(c.id) + " from " + juce::String(c.depart) + ", key " + juce::String(c.touche) + ": "
                           + hote.events.joinIntoString(", ");
        EXPECT_NEAR(processeur.arbreParametres.getRawParameterValue(c.id)->load(), c.attendu, 1e-4) << message;
        // Two rows end here: makeUp at 0 with the down key, and ratio at 2 with Page Up. Both are
        // already at the end of the range, and the host must not even see an empty begin and end.
        if (std::abs(c.attendu - avant) < 1e-6)
        {
            EXPECT_TRUE(hote.events.isEmpty()) << "a key that changes nothing sends nothing: " << message;
            continue;
        }
        // Exactly three events: a second set, or a gesture opened twice, would fail here.
        ASSERT_EQ(hote.events.size(), 3) << message;
        EXPECT_TRUE(hote.events[0].startsWith("begin ")) << message;
        EXPECT_TRUE(hote.events[1].startsWith("set ")) << message;
        EXPECT_TRUE(hote.events[2].startsWith("end ")) << message;
    }
}

TEST_F(Clavier, KeysWithModifiersAndOtherKeysAreLeftToTheHost)
{
    auto& seuil = bouton("threshold");
    seuil.curseur.grabKeyboardFocus();
    HostListener hote;
    processeur.addListener(&hote);
    using K = juce::KeyPress;
    const juce::ModifierKeys ctrl(juce::ModifierKeys::ctrlModifier), alt(juce::ModifierKeys::altModifier),
        maj(juce::ModifierKeys::shiftModifier);
    // Up, Down and Home do act on a knob when pressed alone, so here it is the modifier that makes
    // the window refuse them. A false from touche means that the key was not used.
    for (const auto& [code, mods] : { std::pair { K::upKey, ctrl }, std::pair { K::downKey, alt }, std::pair { K::homeKey, maj },
                                      std::pair { int('a'), juce::ModifierKeys() }, std::pair { K::spaceKey, juce::ModifierKeys() } })
        EXPECT_FALSE(touche(code, mods)) << code;
    processeur.removeListener(&hote);
    EXPECT_TRUE(hote.events.isEmpty()) << hote.events.joinIntoString(", ");
    // Still at its default of -10, which no step of this test has changed. Together with the empty
    // event list it shows that the refused keys had no side effect.
    EXPECT_FLOAT_EQ(processeur.arbreParametres.getRawParameterValue("threshold")->load(), -10.0f);
}

TEST_F(Clavier, SpaceAndReturnOnTheAutoButtonClickItAsTheMouseDoes)
{
    auto& reglage = processeur.autoReglage;
    // Focus is given directly and not by Tab, so this test does not depend on the Tab order.
    editeur->boutonAuto->grabKeyboardFocus();
    ASSERT_TRUE(editeur->boutonAuto->hasKeyboardFocus(false));

    EXPECT_TRUE(touche(juce::KeyPress::spaceKey));
    EXPECT_EQ(reglage.getEtat(), Etat::ecoute);
    EXPECT_EQ(editeur->boutonAuto->texte, orvelle::autoreglage::utf8("LANCE LA LECTURE\xe2\x80\xa6"));
    // Return is pressed while the state is ecoute, so one run covers both keys and both effects:
    // Space starts it and Return stops it.
    EXPECT_TRUE(touche(juce::KeyPress::returnKey));
    EXPECT_EQ(reglage.getEtat(), Etat::repos) << "a second click while listening stops";
    EXPECT_EQ(editeur->boutonAuto->texte, "AUTO");

    // The arrows that move a knob mean nothing on the button, so they must be refused and leave
    // the state at repos.
    EXPECT_FALSE(touche(juce::KeyPress::upKey));
    EXPECT_FALSE(touche('a'));
    EXPECT_EQ(reglage.getEtat(), Etat::repos);
}
