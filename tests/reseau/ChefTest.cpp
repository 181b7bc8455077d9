// The leader's record of its members, driven by raw connections.
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"
#include "tests/support/Attente.h"

#include <gtest/gtest.h>

using namespace orvelle::reseau;

namespace
{
class Sonde : public juce::InterprocessConnection
{
public:
    Sonde() : InterprocessConnection(true, magieOrvelle) {}
    ~Sonde() override { disconnect(); }

    void connectionMade() override {}
    void connectionLost() override {}
    void messageReceived(const juce::MemoryBlock& bloc) override { recus.add(lireBloc(bloc)); }

    void envoyerTexte(const juce::String& texte) { sendMessage(juce::MemoryBlock(texte.toRawUTF8(), texte.getNumBytesAsUTF8())); }

    juce::Array<juce::var> recus;
};

class ChefTest : public testing::Test
{
protected:
    Chef chef;
    int changements = 0;

    void SetUp() override
    {
        chef.surChangement = [this] { ++changements; };
        ASSERT_TRUE(chef.beginWaitingForSocket(portReseau(), "127.0.0.1"));
    }

    std::unique_ptr<Sonde> connecter()
    {
        auto sonde = std::make_unique<Sonde>();
        EXPECT_TRUE(sonde->connectToSocket("127.0.0.1", portReseau(), 1000));
        return sonde;
    }

    const InfoMembre* infoDe(int numero) const
    {
        for (const auto& [client, info] : chef.lireMembres())
            if (info.numero == numero)
                return &info;
        return nullptr;
    }
};
} // namespace

TEST_F(ChefTest, GreetsEachNewConnectionWithBienvenueAndNoRecord)
{
    auto sonde = connecter();
    ASSERT_TRUE(attendreQue([&] { return sonde->recus.size() == 1; }, 2000));
    EXPECT_EQ(texteJson(sonde->recus[0]), R"({"type": "bienvenue"})");
    EXPECT_TRUE(chef.lireMembres().empty());
    EXPECT_EQ(changements, 0);
}

TEST_F(ChefTest, NumbersMembersInTheOrderOfTheirFirstMessage)
{
    auto premier = connecter();
    auto second = connecter();
    pomper(200);
    second->envoyerTexte(R"({"type":"piste","piste":"B"})");
    ASSERT_TRUE(attendreQue([&] { return chef.lireMembres().size() == 1; }, 2000));
    premier->envoyerTexte(R"({"type":"piste","piste":"A"})");
    ASSERT_TRUE(attendreQue([&] { return chef.lireMembres().size() == 2; }, 2000));
    EXPECT_EQ(infoDe(1)->piste, "B");
    EXPECT_EQ(infoDe(2)->piste, "A");
}

TEST_F(ChefTest, KeepsWhatEachMessageTypeCarries)
{
    auto sonde = connecter();
    sonde->envoyerTexte(R"({"type":"parametres","parametres":[{"id":"mix"}]})");
    ASSERT_TRUE(attendreQue([&] { return changements == 1; }, 2000));
    EXPECT_TRUE(infoDe(1)->id.isEmpty()); // before its "bonjour", a member has no identity

    sonde->envoyerTexte(R"({"type":"bonjour","id":"abc","plugin":"Quillora","role":"plugin","version":"1.0.0","piste":"Drums","logiciel":"Hote","parametres":[]})");
    sonde->envoyerTexte(R"({"type":"piste","piste":"Drum bus"})");
    sonde->envoyerTexte(R"({"type":"mesures","reduction":2.5,"entree":-6})");
    ASSERT_TRUE(attendreQue([&] { return changements == 4; }, 2000));
    const auto& info = *infoDe(1);
    EXPECT_EQ(info.id, "abc");
    EXPECT_EQ(info.plugin, "Quillora");
    EXPECT_EQ(info.logiciel, "Hote");
    EXPECT_EQ(info.piste, "Drum bus");
    EXPECT_EQ(texteJson(info.parametres), "[]");
    EXPECT_EQ(static_cast<double>(info.dernierMessage["reduction"]), 2.5);
    const auto vu = info.vuLe;

    pomper(20);
    sonde->envoyerTexte("not json");
    ASSERT_TRUE(attendreQue([&] { return changements == 5; }, 2000));
    EXPECT_TRUE(infoDe(1)->dernierMessage.isVoid());
    EXPECT_GT(infoDe(1)->vuLe, vu);
}

TEST_F(ChefTest, LosingAMemberForgetsItAtOnceAndDestroysItsConnectionLater)
{
    auto sonde = connecter();
    sonde->envoyerTexte(R"({"type":"piste","piste":"A"})");
    ASSERT_TRUE(attendreQue([&] { return changements == 1; }, 2000));
    sonde.reset();
    ASSERT_TRUE(attendreQue([&] { return chef.lireMembres().empty(); }, 2000));
    pomper(100);
    EXPECT_EQ(changements, 2);

    // A reconnecting member is new: a new record and a new number.
    auto retour = connecter();
    retour->envoyerTexte(R"({"type":"piste","piste":"A"})");
    ASSERT_TRUE(attendreQue([&] { return changements == 3; }, 2000));
    EXPECT_NE(infoDe(2), nullptr);
}

TEST(Chef, DestroyedWithRemovalsStillPostedIsSafe)
{
    auto chef = std::make_unique<Chef>();
    ASSERT_TRUE(chef->beginWaitingForSocket(portReseau(), "127.0.0.1"));
    auto sonde = std::make_unique<Sonde>();
    ASSERT_TRUE(sonde->connectToSocket("127.0.0.1", portReseau(), 1000));
    sonde->envoyerTexte(R"({"type":"piste","piste":"A"})");
    ASSERT_TRUE(attendreQue([&] { return chef->lireMembres().size() == 1; }, 2000));
    sonde.reset();
    ASSERT_TRUE(attendreQue([&] { return chef->lireMembres().empty(); }, 2000));
    chef.reset(); // the removal posted by the lost connection has not run yet
    pomper(100);
    SUCCEED();
}
