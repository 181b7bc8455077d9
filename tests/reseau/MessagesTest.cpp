#include "reseau/Membre.h"
#include "reseau/Messages.h"

#include <gtest/gtest.h>

using namespace orvelle::reseau;

TEST(Messages, PropertiesKeepTheirOrderOnOneLine)
{
    const auto message = objet({ { "type", "mesures" }, { "reduction", 3.25 }, { "entree", -12.5 } });
    EXPECT_EQ(texteJson(message), R"({"type": "mesures", "reduction": 3.25, "entree": -12.5})");
    const auto bloc = versBloc(objet({ { "type", "parametres" }, { "parametres", juce::Array<juce::var> { objet({ { "id", "mix" } }) } } }));
    EXPECT_FALSE(bloc.toString().containsChar('\n'));
}

// JUCE's JSON writer escapes non-ASCII characters, so an accented name goes
// out as ASCII; a peer's raw UTF-8 is read as UTF-8. Lengths count bytes.
TEST(Messages, AccentedTrackNamesCrossTheLinkEitherWay)
{
    const juce::String piste = juce::String::fromUTF8("Bus Entr\xc3\xa9" "e \xe2\x80\x94 M\xc3\xa9lodie");
    const auto bloc = versBloc(objet({ { "type", "piste" }, { "piste", piste } }));
    const std::string attendu = R"({"type": "piste", "piste": "Bus Entr\u00e9e \u2014 M\u00e9lodie"})";
    ASSERT_EQ(bloc.getSize(), attendu.size());
    EXPECT_EQ(std::memcmp(bloc.getData(), attendu.data(), attendu.size()), 0);
    EXPECT_EQ(lireBloc(bloc)["piste"].toString(), piste);

    const std::string brut = "{\"type\": \"piste\", \"piste\": \"Bus Entr\xc3\xa9" "e \xe2\x80\x94 M\xc3\xa9lodie\"}";
    EXPECT_EQ(lireBloc(juce::MemoryBlock(brut.data(), brut.size()))["piste"].toString(), piste);
}

// JUCE's UTF-8 decoder reads past a sequence cut at the end of its buffer:
// such a payload is refused before it is decoded, whatever comes first.
TEST(Messages, PayloadsThatAreNotUtf8ReadAsVoid)
{
    for (const auto& texte : { std::string("{\"type\": \"piste\", \"piste\": \"\xf0\x9f"),
                                     std::string("{\"type\": \"piste\"}\xe2\x82"),
                                     std::string("{\"type\": \"piste\", \"piste\": \"\xff\"}"),
                                     std::string("{\"type\": \"piste\", \"piste\": \"\xc3\x28\"}") })
        EXPECT_TRUE(lireBloc(juce::MemoryBlock(texte.data(), texte.size())).isVoid()) << texte;

    const std::string apresZero("{\"type\": \"piste\"}\0\xf0", 19);
    EXPECT_EQ(typeDe(lireBloc(juce::MemoryBlock(apresZero.data(), apresZero.size()))), "piste") << "the text ends at a zero byte";
}

TEST(Messages, InvalidJsonReadsAsVoidWithAnEmptyType)
{
    const char texte[] = "{\"type\": \"regler\", ";
    const auto valeur = lireBloc(juce::MemoryBlock(texte, sizeof(texte) - 1));
    EXPECT_TRUE(valeur.isVoid());
    EXPECT_EQ(typeDe(valeur), "");
    EXPECT_EQ(typeDe(juce::var(juce::Array<juce::var> { 1, 2 })), "");
}

struct PortCase
{
    const char* texte;
    int port;
};

class PortDeBase : public testing::TestWithParam<PortCase>
{
};

// atoi's reading without its overflow, and a base whose six ports do not all
// lie within 1025 to 65535 counts as no number at all.
TEST_P(PortDeBase, ReadsLikeAtoiAndKeepsAllSixPortsInRange)
{
    EXPECT_EQ(portDepuisTexte(GetParam().texte), GetParam().port) << GetParam().texte;
}

INSTANTIATE_TEST_SUITE_P(Cases, PortDeBase,
                         testing::Values(PortCase { "", 47860 }, PortCase { "abc", 47860 }, PortCase { "1024", 47860 },
                                         PortCase { "-5000", 47860 }, PortCase { "1025", 1025 }, PortCase { "  50000xyz", 50000 },
                                         PortCase { "\t\n+50010", 50010 }, PortCase { "0x9000", 47860 }, PortCase { "65530", 65530 },
                                         PortCase { "65531", 47860 }, PortCase { "70000", 47860 }, PortCase { "117696", 47860 },
                                         PortCase { "4294967296", 47860 }, PortCase { "99999999999999999999999", 47860 },
                                         PortCase { "-99999999999999999999999", 47860 }));

namespace
{
juce::var lireTexte(const std::string& texte) { return lireBloc(juce::MemoryBlock(texte.data(), texte.size())); }

std::string imbrique(int niveaux, const std::string& interieur = "")
{
    return std::string(static_cast<size_t>(niveaux), '[') + interieur + std::string(static_cast<size_t>(niveaux), ']');
}
} // namespace

// The parser recurses once per level: a text nested deeper than 32 levels is
// dropped like invalid JSON before it gets there. Brackets count exactly
// where the parser would open a level on them, not inside strings.
TEST(Messages, NestingDeeperThanThirtyTwoLevelsReadsAsVoid)
{
    EXPECT_FALSE(lireTexte(imbrique(32)).isVoid());
    EXPECT_TRUE(lireTexte(imbrique(33)).isVoid());
    EXPECT_TRUE(lireTexte(imbrique(100000)).isVoid());
    EXPECT_TRUE(lireTexte(std::string(100000, '{')).isVoid());
    EXPECT_TRUE(lireTexte("{\"a\": " + imbrique(40) + "}").isVoid());

    const std::string crochets(200, '[');
    EXPECT_EQ(lireTexte(R"({"piste": ")" + crochets + R"("})")["piste"].toString(), juce::String(crochets));
    EXPECT_EQ(lireTexte(R"({"piste": '"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[['})")["piste"].toString(), "\"" + juce::String(std::string(36, '[')));
    EXPECT_FALSE(lireTexte(imbrique(32, R"("\"]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]")")).isVoid());
    // Closing brackets inside a string do not hide the levels opened after it.
    EXPECT_TRUE(lireTexte("[\"]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]\", " + imbrique(32) + "]").isVoid());
    EXPECT_TRUE(lireTexte("['\\']]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]', " + imbrique(32) + "]").isVoid());
}

// JUCE's parser accumulates an integer part in an int64 and an exponent in an
// int without checking: numbers that would overflow them read as void, as
// does a minus sign whose next character it would take as a digit.
TEST(Messages, NumbersTheParserCannotHoldReadAsVoid)
{
    struct Cas
    {
        const char* texte;
        bool lu;
    };
    for (const auto& cas : { Cas { "[123456789012345678]", true }, Cas { "[1234567890123456789]", false },
                             Cas { "[-999999999999999999]", true }, Cas { "[-9999999999999999999]", false },
                             Cas { "[0.12345678901234567890123456789012345678901234567890]", true },
                             Cas { "[1.5e123456789]", true }, Cas { "[1.5e1234567890]", false }, Cas { "[1E-1234567890]", false },
                             Cas { "[- 5]", true }, Cas { "[-x99]", false }, Cas { "[\"-x12345678901234567890\"]", true },
                             Cas { "{\"pas\": 2147483647, \"v\": -6.020599913279624, \"w\": 1e-7}", true } })
        EXPECT_EQ(! lireTexte(cas.texte).isVoid(), cas.lu) << cas.texte;
}

// Every number on the wire has at most 15 decimals (in the mantissa, when
// written in scientific notation) and reads back as nearly the same value.
TEST(Messages, NumbersCarryAtMostFifteenDecimals)
{
    for (double nombre : { 0.5555555820465088, static_cast<double>(0.1f), 0.012345678901234567, -0.123456789012345678, 1.0 / 3.0,
                           2.5e-5, 1.5e-7, 123.45678901234567, 6.0, -150.0, 1.0e20, -6.020599913279624, 0.0 })
    {
        const auto texte = texteJson(objet({ { "v", nombre } }));
        const auto chiffres = texte.fromFirstOccurrenceOf(": ", false, false).upToFirstOccurrenceOf("}", false, false);
        const auto mantisse = chiffres.upToFirstOccurrenceOf("e", false, true);
        EXPECT_LE(mantisse.fromFirstOccurrenceOf(".", false, false).length(), 15) << texte;
        const double relu = lireBloc(versBloc(objet({ { "v", nombre } })))["v"];
        EXPECT_NEAR(relu, nombre, std::abs(nombre) * 1e-13 + 1e-15) << texte;
    }
    EXPECT_EQ(texteJson(objet({ { "valeur", 0.5555555820465088 } })), R"({"valeur": 0.555555582046509})");
    EXPECT_EQ(texteJson(juce::var(std::numeric_limits<double>::quiet_NaN())), "null");
}
