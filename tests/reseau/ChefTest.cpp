// The leader's record of its members, driven by raw connections.
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"
#include "reseau/Trames.h"
#include "tests/support/Attente.h"
#include "tests/support/LeaderBrut.h"
#include "tests/support/Sonde.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace orvelle::reseau;

namespace
{
// Each test gets a fresh leader already listening on the test's port, and a count of the changes
// it has reported.
class ChefTest : public testing::Test
{
protected:
    Chef chef;
    int changements = 0;

    void SetUp() override
    {
        chef.surChangement = [this] { ++changements; };
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // leader that could not listen.
        ASSERT_TRUE(chef.beginWaitingForSocket(portReseau(), "127.0.0.1"));
    }

    // Returns once the socket is connected, which does not mean that the leader has greeted it;
    // callers wait for the effect they need. EXPECT is used because ASSERT cannot return from a
    // function that gives a value.
    std::unique_ptr<Sonde> connecter()
    {
        auto sonde = std::make_unique<Sonde>();
        EXPECT_TRUE(sonde->connectToSocket("127.0.0.1", portReseau(), 1000));
        return sonde;
    }

    // Gives null when no member has that number. The pointer leads into the leader's own record,
    // so fetch it again after a wait during which the member may have left.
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
    // A connection that has said nothing is not a member yet, so it must not be reported as a
    // change.
    EXPECT_EQ(changements, 0);
}

TEST_F(ChefTest, NumbersMembersInTheOrderOfTheirFirstMessage)
{
    auto premier = connecter();
    auto second = connecter();
    // Both connections get time to be accepted before either speaks. The second one then speaks
    // first and gets number 1, which shows that messages set the order, not connections.
    pomper(200);
    second->envoyerTexte(R"({"type":"piste","piste":"B"})");
    // Without this wait the two messages would race on separate sockets and the numbers would be
    // left to chance.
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
    // Each message counts as one change: "parametres" made 1, then "bonjour", "piste" and
    // "mesures" bring the count to 4.
    ASSERT_TRUE(attendreQue([&] { return changements == 4; }, 2000));
    const auto& info = *infoDe(1);
    EXPECT_EQ(info.id, "abc");
    EXPECT_EQ(info.plugin, "Quillora");
    EXPECT_EQ(info.logiciel, "Hote");
    // The later message wins: "Drum bus" replaces the "Drums" of the greeting, just as the
    // greeting's empty list replaced the earlier mix parameter.
    EXPECT_EQ(info.piste, "Drum bus");
    EXPECT_EQ(texteJson(info.parametres), "[]");
    EXPECT_EQ(static_cast<double>(info.dernierMessage["reduction"]), 2.5);
    // Copied, because info refers to the live record, which the next message updates.
    const auto vu = info.vuLe;

    // Lets the clock move on, since the comparison below is strict and two messages in the same
    // tick would look equal.
    pomper(20);
    sonde->envoyerTexte("not json");
    ASSERT_TRUE(attendreQue([&] { return changements == 5; }, 2000));
    // An unreadable message still counts as a sign of life: it clears the last message to void,
    // yet moves the time and reports a change.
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
    // One change for the message and one for the loss. The pause lets the posted destruction run,
    // and it must not report a third.
    EXPECT_EQ(changements, 2);

    // A reconnecting member is new: a new record and a new number.
    auto retour = connecter();
    retour->envoyerTexte(R"({"type":"piste","piste":"A"})");
    ASSERT_TRUE(attendreQue([&] { return changements == 3; }, 2000));
    EXPECT_NE(infoDe(2), nullptr);
}

TEST(Chef, DestroyedWithRemovalsStillPostedIsSafe)
{
    // Held by pointer instead of the fixture, so that the test picks the moment at which the
    // leader dies.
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

namespace
{
// Counts the entries of a directory. The error-code overloads end the loop instead of throwing
// when the directory cannot be read. For /proc/self/fd the count includes the descriptor that the
// listing itself opens, which cancels out when two counts are compared.
int entrees(const char* dossier)
{
    std::error_code erreur;
    int nombre = 0;
    for (auto it = std::filesystem::directory_iterator(dossier, erreur); ! erreur && it != std::filesystem::directory_iterator(); it.increment(erreur))
        ++nombre;
    return nombre;
}

int fils() { return entrees("/proc/self/task"); }
int descripteurs() { return entrees("/proc/self/fd"); }

// Plain sockets start no thread on this side, whereas a JUCE interprocess connection would add its
// own and blur the thread counts. They close when the returned vector is destroyed.
std::vector<std::unique_ptr<juce::StreamingSocket>> ouvrir(int nombre)
{
    std::vector<std::unique_ptr<juce::StreamingSocket>> sockets;
    for (int i = 0; i < nombre; ++i)
    {
        sockets.push_back(std::make_unique<juce::StreamingSocket>());
        EXPECT_TRUE(sockets.back()->connect("127.0.0.1", portReseau(), 1000));
    }
    return sockets;
}
} // namespace

// Whatever the members do before they go (a bad header, a valid message,
// nothing), the leader keeps neither a thread nor a descriptor of theirs.
TEST_F(ChefTest, TwoHundredDroppedConnectionsLeaveNoThreadOrDescriptorBehind)
{
    pomper(100);
    const int filsAuDebut = fils();
    const int descripteursAuDebut = descripteurs();

    // Four waves of 50 make the 200 connections while each wave stays below the limit of 64
    // members.
    for (int vague = 0; vague < 4; ++vague)
    {
        auto sockets = ouvrir(50);
        for (size_t i = 0; i < sockets.size(); ++i)
        {
            // In a wave of 50, 17 sockets send a bad header, 17 a valid message, and the remaining
            // 16 stay silent.
            if (i % 3 == 0)
                ecrireBloc(*sockets[i], enteteBrut(0x12345678, 4));
            else if (i % 3 == 1)
                ecrireBloc(*sockets[i], trame(versBloc(objet({ { "type", "piste" }, { "piste", "A" } }))));
        }
        pomper(200);
    }

    EXPECT_TRUE(attendreQue([&] { return fils() == filsAuDebut && descripteurs() == descripteursAuDebut && chef.lireMembres().empty(); }, 10000))
        << fils() << " threads (" << filsAuDebut << " at first), " << descripteurs() << " descriptors (" << descripteursAuDebut << "), "
        << chef.lireMembres().size() << " members";
}

// Beyond 64 members at once, each further connection is closed as soon as it
// is accepted instead of costing a thread.
TEST_F(ChefTest, ConnectionsBeyondSixtyFourAreClosedAtOnce)
{
    pomper(100);
    const int filsAuDebut = fils();
    // With a limit of 64 this opens 84 connections, so 20 must be refused.
    auto sockets = ouvrir(Chef::clientsMax + 20);
    pomper(500);
    EXPECT_LE(fils(), filsAuDebut + Chef::clientsMax);

    // A refused connection reads as ended at once, not after the time-out.
    int accueillies = 0;
    // The time is taken over the whole loop: if even one refused socket ran into its 3000 ms
    // time-out, the check at the end would fail.
    const auto avant = juce::Time::getMillisecondCounter();
    for (auto& socket : sockets)
        accueillies += typeDe(lireMessage(*socket, 3000)) == "bienvenue" ? 1 : 0;
    EXPECT_EQ(accueillies, Chef::clientsMax);
    EXPECT_LT(juce::Time::getMillisecondCounter() - avant, 3000u);
}
