// The console's reading of the leader's table, and the values its keys ask for.
#include "console/Tranches.h"
#include "reseau/Messages.h"

#include <gtest/gtest.h>

using namespace orvelle;
using orvelle::reseau::objet;

namespace
{
// Connection objects as keys of the leader's table; the table never uses them.
struct FauxClients
{
    // Supplies four distinct addresses, indices 0 to 3. No Client object exists behind them, so
    // they may serve as keys but must not be dereferenced.
    alignas(reseau::Chef::Client) char places[4] {};
    reseau::Chef::Client* operator[](int i) { return reinterpret_cast<reseau::Chef::Client*>(places + i); }
};

// A complete first message in which just the track name and the parameter list vary.
juce::var bonjour(const juce::String& piste, const juce::var& parametres)
{
    return objet({ { "type", "bonjour" }, { "id", "x" }, { "plugin", "Quillora" }, { "role", "plugin" }, { "version", "1.0.0" },
                   { "piste", piste }, { "logiciel", "Ardour 8" }, { "parametres", parametres } });
}

juce::var etatSeuil(const juce::var& brut, const juce::String& texte = "-12 dB")
{
    // The list holds a single setting, so every other setting of the strip has to read as absent.
    return juce::Array<juce::var> { objet({ { "id", "threshold" }, { "nom", "Threshold" }, { "brut", brut }, { "texte", texte } }) };
}
} // namespace

TEST(Tranches, StripsFollowMemberNumbersNotTheTableOrder)
{
    reseau::Chef chef;
    FauxClients c;
    // Numbers come with first messages: the last connection object speaks first.
    chef.traiter(c[3], bonjour("Drum bus", etatSeuil(-12.0)));
    chef.traiter(c[1], bonjour("", etatSeuil(-3.0)));
    chef.traiter(c[2], bonjour("Lead vox", etatSeuil(-20.0)));

    // Numbers follow the order of the first messages: c[3] is 1, c[1] is 2, c[2] is 3. Sorted by
    // address, the empty track would come first and "Drum bus" last.
    const auto tranches = console::tranchesDe(chef.lireMembres());
    ASSERT_EQ(tranches.size(), 3u);
    EXPECT_EQ(tranches[0].numero, 1);
    EXPECT_EQ(tranches[0].piste, "Drum bus");
    EXPECT_EQ(tranches[1].piste, "");
    EXPECT_EQ(tranches[2].piste, "Lead vox");
    EXPECT_EQ(tranches[0].plugin, "Quillora");
    EXPECT_EQ(tranches[0].logiciel, "Ardour 8");
    EXPECT_TRUE(tranches[0].reglages[0].present);
    EXPECT_EQ(tranches[0].reglages[0].brut, -12.0);
    EXPECT_EQ(tranches[0].reglages[0].texte, "-12 dB");
    EXPECT_FALSE(tranches[0].reglages[1].present) << "a setting the member did not report";
    // No meter message has arrived yet, so there is nothing to show as a measurement.
    EXPECT_FALSE(tranches[0].mesure);
}

TEST(Tranches, WhateverAMemberSendsBecomesBoundedValuesOrAbsentSettings)
{
    struct Cas
    {
        const char* nom;
        juce::var parametres;
        // A second message sent after the greeting; a void value means none is sent.
        juce::var dernier;
        bool present;
        double brut;
        bool mesure;
        double reduction, entree;
    };
    // Wrong types make a setting absent, while numbers out of range are kept but clamped: 1e300
    // becomes the threshold's top of 6, and -12.04 snaps to the 0.1 step at -12. Meters stop at
    // 100 dB of reduction and -150 dB of input, and unreadable ones fall back to 0 and -150.
    const Cas cas[] {
        { "a number as text is no number", etatSeuil("-12"), {}, false, 0.0, false, 0.0, -150.0 },
        { "no parameter list", juce::var("threshold"), {}, false, 0.0, false, 0.0, -150.0 },
        { "a value beyond the range is clamped", etatSeuil(1e300), {}, true, 6.0, false, 0.0, -150.0 },
        { "a value between steps is snapped", etatSeuil(-12.04), {}, true, -12.0, false, 0.0, -150.0 },
        { "meters beyond reason are bounded",
          etatSeuil(-1.0),
          objet({ { "type", "mesures" }, { "reduction", 1e300 }, { "entree", -1e300 } }),
          true, -1.0, true, 100.0, -150.0 },
        { "meters that are not numbers read as none",
          etatSeuil(-1.0),
          objet({ { "type", "mesures" }, { "reduction", "beaucoup" }, { "entree", juce::var() } }),
          true, -1.0, true, 0.0, -150.0 },
        { "another message carries no meters", etatSeuil(-1.0), objet({ { "type", "autre" }, { "reduction", 5.0 } }), true, -1.0,
          false, 0.0, -150.0 },
    };
    for (const auto& k : cas)
    {
        // A new table for each case, so a message from one case cannot show up in the next.
        reseau::Chef chef;
        FauxClients c;
        chef.traiter(c[0], bonjour("Bus", k.parametres));
        if (! k.dernier.isVoid())
            chef.traiter(c[0], k.dernier);
        // at() throws when the strip is missing instead of reading past the end of the vector.
        const auto t = console::tranchesDe(chef.lireMembres()).at(0);
        EXPECT_EQ(t.reglages[0].present, k.present) << k.nom;
        // The value has a meaning just when the setting is present.
        if (k.present)
        {
            EXPECT_DOUBLE_EQ(t.reglages[0].brut, k.brut) << k.nom;
        }
        EXPECT_EQ(t.mesure, k.mesure) << k.nom;
        EXPECT_DOUBLE_EQ(t.reduction, k.reduction) << k.nom;
        EXPECT_DOUBLE_EQ(t.entree, k.entree) << k.nom;
    }
}

TEST(Tranches, AMembersTextsLoseControlCharactersAndExcessLength)
{
    // The escape character becomes a space and the trailing newline disappears, so the rest of a
    // terminal sequence is left as plain text.
    EXPECT_EQ(console::texteSur("Drum\x1b[2Jbus\n"), "Drum [2Jbus");
    EXPECT_EQ(console::texteSur(juce::String::repeatedString("a", 10000)).length(), 64);
    // Accented letters lie outside the control range and must come through unchanged. The literal
    // is split because the final "e" is a hex digit and would extend the escape.
    const juce::String accentue(juce::CharPointer_UTF8("Entr\xc3\xa9" "e"));
    EXPECT_EQ(console::texteSur(accentue), accentue);
}

TEST(Tranches, AStripIsSilentAfterMoreThanOneSecond)
{
    console::Tranche t;
    t.vuLe = 5000;
    EXPECT_FALSE(console::estSilencieux(t, 5000));
    EXPECT_FALSE(console::estSilencieux(t, 6000));
    // Exactly 1000 ms still counts as heard; the strip turns silent at 1001.
    EXPECT_TRUE(console::estSilencieux(t, 6001));
    t.vuLe = 0xffffff00u; // the millisecond counter wraps
    // Unsigned subtraction survives the wrap: 0x100 - 0xffffff00 is 0x200, or 512 ms. A signed or
    // widened difference would give a wrong age.
    EXPECT_FALSE(console::estSilencieux(t, 0x100u));
}

TEST(Tranches, KeysMoveASettingByItsStepsWithinItsRange)
{
    struct Cas
    {
        const char* id;
        double depuis;
        int touche;
        // nullopt means the key is not one for the strip, which differs from a key that leaves the
        // value where it is.
        std::optional<double> vers;
    };
    // Arrows move by one step and page keys by a larger one: 0.1 and 1 for the threshold, 10 for a
    // page of mix, one index for the choices. Results are clamped, so 5.5 plus 1 gives 6, and an
    // arrow at the end of the range returns the same value. Delete goes to the setting's default.
    const Cas cas[] {
        { "threshold", -10.0, juce::KeyPress::upKey, -9.9 },
        { "threshold", -10.0, juce::KeyPress::rightKey, -9.9 },
        { "threshold", -10.0, juce::KeyPress::downKey, -10.1 },
        { "threshold", -10.0, juce::KeyPress::leftKey, -10.1 },
        { "threshold", -10.0, juce::KeyPress::pageUpKey, -9.0 },
        { "threshold", -10.0, juce::KeyPress::pageDownKey, -11.0 },
        { "threshold", -10.0, juce::KeyPress::homeKey, -30.0 },
        { "threshold", -10.0, juce::KeyPress::endKey, 6.0 },
        { "threshold", 3.0, juce::KeyPress::deleteKey, -10.0 },
        { "threshold", 5.5, juce::KeyPress::pageUpKey, 6.0 },
        { "makeUp", 0.0, juce::KeyPress::downKey, 0.0 },
        { "mix", 50.0, juce::KeyPress::pageUpKey, 60.0 },
        { "ratio", 1.0, juce::KeyPress::pageUpKey, 2.0 },
        { "ratio", 2.0, juce::KeyPress::upKey, 2.0 },
        { "attack", 4.0, juce::KeyPress::pageDownKey, 3.0 },
        { "release", 0.0, juce::KeyPress::endKey, 4.0 },
        { "scHpf", 2.0, juce::KeyPress::deleteKey, 0.0 },
        { "threshold", -10.0, juce::KeyPress::returnKey, std::nullopt },
    };
    for (const auto& k : cas)
    {
        const auto vers = console::valeurPourTouche(parametres::parametre(k.id), k.depuis, juce::KeyPress(k.touche));
        // An ASSERT, because the comparison below dereferences both optionals and needs them to
        // agree on holding a value.
        ASSERT_EQ(vers.has_value(), k.vers.has_value()) << k.id << " " << k.touche;
        if (vers)
        {
            EXPECT_DOUBLE_EQ(*vers, *k.vers) << k.id << " from " << k.depuis << " key " << k.touche;
        }
    }
    // The same key without Shift moves the threshold; with a modifier it yields no value and the
    // setting stays put.
    const auto avecShift = juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0);
    EXPECT_FALSE(console::valeurPourTouche(parametres::parametre("threshold"), -10.0, avecShift).has_value());
}
