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
