// A member against a real leader in the same process, on the test's ports.
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"
#include "reseau/Trames.h"
#include "tests/support/Attente.h"
#include "tests/support/LeaderBrut.h"

#include <gtest/gtest.h>

#include <future>

#include <sys/socket.h>

using namespace orvelle::reseau;

namespace
{
constexpr const char* local = "127.0.0.1";

// A parameter state the test can change while the member thread reads it.
struct EtatTest
{
    std::mutex verrou;
    juce::var etat = juce::Array<juce::var> { objet({ { "id", "mix" }, { "valeur", 1.0 } }) };

    void changer(double valeur)
    {
        const std::lock_guard<std::mutex> garde(verrou);
        // A new array replaces the old one instead of being edited in place: copies of a juce::var
        // share their array, so an edit would also alter a state already handed to the member
        // thread.
        etat = juce::Array<juce::var> { objet({ { "id", "mix" }, { "valeur", valeur } }) };
    }
    juce::var lire()
    {
        const std::lock_guard<std::mutex> garde(verrou);
        return etat;
    }
};

// A real leader on a chosen port, with a count of its changes. Its destructor closes the port, so
// tests use scopes to make a leader vanish.
struct Leader
{
    Chef chef;
    int changements = 0;

    explicit Leader(int port)
    {
        chef.surChangement = [this] { ++changements; };
        // A constructor cannot use ASSERT, so a port already in use shows up as a failure and the
        // test goes on.
        EXPECT_TRUE(chef.beginWaitingForSocket(port, local)) << port;
    }

    // Null for no member and also for several, so waiting for a result checks at the same time
    // that exactly one member joined.
    const InfoMembre* seul() const
    {
        const auto& membres = chef.lireMembres();
        return membres.size() == 1 ? &membres.begin()->second : nullptr;
    }

    Chef::Client* client() const { return chef.lireMembres().empty() ? nullptr : chef.lireMembres().begin()->first; }
};

// Builds a running member. The callbacks are set before the thread starts, because that thread
// reads them. The state is held by address and must outlive the member, so tests declare it first.
std::unique_ptr<Membre> demarrer(EtatTest* etat = nullptr)
{
    auto membre = std::make_unique<Membre>("Quillora", "plugin", "1.0.0");
    membre->logiciel = "Hote de test";
    if (etat != nullptr)
        membre->lireParametres = [etat] { return etat->lire(); };
    membre->startThread(juce::Thread::Priority::low);
    return membre;
}
} // namespace

TEST(Membre, GreetsTheLeaderWithItsIdentityAndState)
{
    Leader leader(portReseau());
    EtatTest etat;
    auto membre = demarrer(&etat);
    membre->definirPiste(juce::String::fromUTF8("Bus Entrée"));
    // Waits for the identity and not just for a record, since a record has no identity until the
    // greeting is in.
    ASSERT_TRUE(attendreQue([&] { return leader.seul() != nullptr && leader.seul()->id.isNotEmpty(); }, 5000));
    EXPECT_TRUE(attendreQue([&] { return membre->estRelie(); }, 1000));

    const auto& info = *leader.seul();
    EXPECT_EQ(info.numero, 1);
    EXPECT_EQ(info.id, membre->identite());
    EXPECT_EQ(info.id.length(), 32);
    EXPECT_TRUE(info.id.containsOnly("0123456789abcdef"));
    EXPECT_EQ(info.plugin, "Quillora");
    EXPECT_EQ(info.role, "plugin");
    EXPECT_EQ(info.version, "1.0.0");
    EXPECT_EQ(info.piste, juce::String::fromUTF8("Bus Entrée"));
    EXPECT_EQ(info.logiciel, "Hote de test");
    EXPECT_EQ(texteJson(info.parametres), texteJson(etat.lire()));
}

TEST(Membre, WithoutStateProviderGreetsWithAnEmptyStateAndNoTrack)
{
    // This member's thread is never started: bonjour() builds the greeting without a leader or a
    // connection.
    Membre membre("Quillora", "plugin", "1.0.0");
    const auto salut = membre.bonjour();
    // The text is compared up to the "logiciel" key, which fixes the order of the keys as well as
    // their values. What follows is cut off, and the parameters are checked separately.
    EXPECT_EQ(texteJson(salut).upToFirstOccurrenceOf("\"logiciel\"", false, false),
              R"({"type": "bonjour", "id": ")" + membre.identite() + R"(", "plugin": "Quillora", "role": "plugin", "version": "1.0.0", "piste": "", )");
    EXPECT_EQ(texteJson(salut["parametres"]), "[]");
}

TEST(Membre, SendsTheStateWhenItChangesAndOnlyThen)
{
    Leader leader(portReseau());
    EtatTest etat;
    auto membre = demarrer(&etat);
    ASSERT_TRUE(attendreQue([&] { return leader.seul() != nullptr; }, 5000));
    // Lets any messages around the greeting arrive before the count is taken as the reference.
    pomper(300);
    const int apresSalut = leader.changements;
    // Long enough for three of the member's 250 ms passes, so a state sent on every pass would
    // show up in the count.
    pomper(800);
    EXPECT_EQ(leader.changements, apresSalut) << "nothing is sent while nothing changes";

    const auto avant = juce::Time::getMillisecondCounter();
    etat.changer(0.25);
    ASSERT_TRUE(attendreQue([&] { return texteJson(leader.seul()->parametres) == texteJson(etat.lire()); }, 2000));
    EXPECT_LE(juce::Time::getMillisecondCounter() - avant, 1000u); // one 250 ms pass, with room for a loaded machine
    // One change of state must give exactly one message, not one on each later pass.
    EXPECT_EQ(leader.changements, apresSalut + 1);
}

TEST(Membre, ReachesALeaderOnTheFourthPortButNeverTheSeventh)
{
    {
        // Offset 6 is the seventh port, which the member must not try. The inner scope removes
        // this leader and its member before the second half starts.
        Leader loin(portReseau() + 6);
        auto membre = demarrer();
        // This wait is expected to run to its end. At 2500 ms it is longer than the 2 s pause
        // between two sweeps.
        EXPECT_FALSE(attendreQue([&] { return ! loin.chef.lireMembres().empty(); }, 2500));
        EXPECT_FALSE(membre->estRelie());
    }
    Leader leader(portReseau() + 3);
    auto membre = demarrer();
    EXPECT_TRUE(attendreQue([&] { return leader.seul() != nullptr; }, 5000));
}

TEST(Membre, JoinsTheLowerOfTwoLeaders)
{
    // The higher leader is started first, and both listen before the member exists, so the choice
    // can only come from the port and not from who was there earlier.
    Leader haut(portReseau() + 1);
    Leader bas(portReseau());
    auto membre = demarrer();
    ASSERT_TRUE(attendreQue([&] { return bas.seul() != nullptr; }, 5000));
    // Leaves time for a stray second connection to reach the higher leader.
    pomper(300);
    EXPECT_TRUE(haut.chef.lireMembres().empty());
}

TEST(Membre, RetriesSilentlyUntilALeaderAppears)
{
    auto membre = demarrer();
    pomper(700); // the first sweep has failed; the member waits 2 s between sweeps
    EXPECT_FALSE(membre->estRelie());
    Leader leader(portReseau());
    // Covers the rest of the 2 s pause and the next sweep, with room to spare.
    EXPECT_TRUE(attendreQue([&] { return leader.seul() != nullptr; }, 3500));
}

TEST(Membre, GreetsARestartedLeaderAgainWithTheSameIdentity)
{
    EtatTest etat;
    auto membre = demarrer(&etat);
    // Kept outside the scope because the first leader's record disappears with it.
    juce::String premiereIdentite;
    {
        Leader leader(portReseau());
        ASSERT_TRUE(attendreQue([&] { return leader.seul() != nullptr; }, 5000));
        premiereIdentite = leader.seul()->id;
    }
    // The member must have noticed the loss before the state changes, so that the new state can
    // only travel in the next greeting.
    ASSERT_TRUE(attendreQue([&] { return ! membre->estRelie(); }, 2000));
    // Changed while no leader is there: the greeting must carry the state as it is at that moment,
    // not the one last sent.
    etat.changer(0.5);
    Leader leader(portReseau());
    ASSERT_TRUE(attendreQue([&] { return leader.seul() != nullptr && leader.seul()->id.isNotEmpty(); }, 5000));
    EXPECT_EQ(leader.seul()->id, premiereIdentite);
    EXPECT_EQ(texteJson(leader.seul()->parametres), texteJson(etat.lire()));
}

// The host may report a track name at any moment, also while the member is
// joining: the leader must still hear the greeting before anything else.
TEST(Membre, FirstMessageOnEveryConnectionIsTheGreetingWhileTrackNamesArrive)
{
    // The fault looked for is a race, so one connection proves little; twenty give it many chances
    // to appear.
    constexpr int connexions = 20;
    LeaderBrut leader(portReseau());
    EtatTest etat;
    auto membre = demarrer(&etat);
    std::atomic<bool> assez { false };
    auto hote = std::async(std::launch::async, [&] {
        // The name alternates so that each call brings a different track from the one before.
        for (int i = 0; ! assez; ++i)
            membre->definirPiste(i % 2 == 0 ? "Bus A" : "Bus B");
    });
    // Declared after the future, so it is destroyed first. A future from std::async waits for its
    // thread in its destructor, and that thread loops until the flag is set.
    const struct Arret
    {
        std::atomic<bool>& drapeau;
        ~Arret() { drapeau = true; } // before the host's thread is joined, even on a failed assertion
    } arret { assez };

    for (int n = 0; n < connexions; ++n)
    {
        auto socket = leader.accepter(5000);
        ASSERT_NE(socket, nullptr) << "connection " << n;
        const auto premier = lireMessage(*socket, 2000);
        EXPECT_EQ(typeDe(premier), "bonjour") << "connection " << n << ": " << texteJson(premier);
        // Closing the socket makes the member search again, which brings the next connection of
        // the loop.
        socket->close();
    }
}

TEST(Membre, DestructionDuringASweepEndsWithinOnePortAttempt)
{
    auto membre = demarrer();
    pomper(100);
    const auto avant = juce::Time::getMillisecondCounter();
    // With no leader listening, the member is either trying ports or pausing. The limit of 1000 ms
    // is below the 2 s pause, so destruction has to cut that pause short.
    membre.reset();
    EXPECT_LT(juce::Time::getMillisecondCounter() - avant, 1000u);
}

namespace
{
struct HostileCase
{
    const char* name;
    // A function instead of a block, so the bytes are built when the test runs and not when the
    // table is registered.
    juce::MemoryBlock (*octets)();
    bool trameValide; // a well-formed frame: the member handles it and keeps the connection
};

// Puts a correct header on any text, so the frame reader accepts it and the JSON reader has to
// deal with the content.
juce::MemoryBlock messageBrut(const std::string& texte) { return trame(juce::MemoryBlock(texte.data(), texte.size())); }

class LeaderHostile : public testing::TestWithParam<HostileCase>
{
};
} // namespace

// Whatever a peer sends, the member survives it, and once the connection is
// broken, even when the peer keeps its end open, it joins again by itself.
TEST_P(LeaderHostile, MemberSurvivesAndJoinsAgain)
{
    LeaderBrut leader(portReseau());
    auto membre = std::make_unique<Membre>("Quillora", "plugin", "1.0.0");
    juce::Array<juce::var> autres;
    juce::Array<float> bruts;
    // Both handlers are set before the thread starts, so whichever way the frame is handled, it
    // leaves a trace to wait for.
    membre->surMessage = [&](const juce::var& m) { autres.add(m); };
    membre->reglerBrut = [&](const juce::String&, float v) { bruts.add(v); };
    membre->startThread(juce::Thread::Priority::low);

    auto premiere = leader.accepter(5000);
    ASSERT_NE(premiere, nullptr);
    ASSERT_EQ(typeDe(lireMessage(*premiere, 2000)), "bonjour");
    ASSERT_TRUE(ecrireBloc(*premiere, GetParam().octets()));
    if (GetParam().trameValide)
    {
        // Exactly one handler must run: the nested brackets carry no type and go to surMessage,
        // while the "nan" setting goes to reglerBrut.
        ASSERT_TRUE(attendreQue([&] { return autres.size() + bruts.size() == 1; }, 2000));
        EXPECT_TRUE(membre->estRelie());
        // A valid frame leaves the connection up, so the test ends it here to force a new search.
        // In the other cases the first socket stays open, and the member itself has to let go.
        premiere->close();
    }

    auto seconde = leader.accepter(5000);
    ASSERT_NE(seconde, nullptr) << "the member joins again";
    EXPECT_EQ(lireMessage(*seconde, 2000)["id"].toString(), membre->identite());
    EXPECT_TRUE(attendreQue([&] { return membre->estRelie(); }, 1000));
}

// The nested case is 100000 bytes, well under the 1 MiB limit, so it does reach the JSON reader,
// where unbounded recursion could exhaust the stack. The "nan" is sent as a string because JSON
// has no such number.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeaderHostile,
    testing::Values(HostileCase { "BadMagic", [] { return enteteBrut(0x12345678, 10); }, false },
                    HostileCase { "LengthAboveOneMebibyte", [] { return enteteBrut(magieOrvelle, tailleTrameMax + 1); }, false },
                    HostileCase { "LengthOfTwoGigabytes", [] { return enteteBrut(magieOrvelle, 0x7fffffff); }, false },
                    HostileCase { "HundredThousandNestingLevels", [] { return messageBrut(std::string(100000, '[')); }, true },
                    HostileCase { "NanString", [] { return messageBrut(R"({"type":"regler","parametre":"mix","brut":"nan"})"); }, true }),
    [](const testing::TestParamInfo<HostileCase>& tested) { return tested.param.name; });

// A leader that stops reading fills the socket's buffers: each send then gives
// up within about 250 ms and drops the connection, so the lock is never held
// longer and the host's thread never waits on the peer; the member joins again.
TEST(Membre, ALeaderThatNeverReadsCostsEachCallerAtMostAShortWaitThenTheMemberJoinsAgain)
{
    LeaderBrut leader(portReseau());
    auto membre = demarrer();
    auto muet = leader.accepter(5000);
    ASSERT_NE(muet, nullptr);

    // Large enough that a few sends fill the socket's buffers, yet under the 1 MiB frame limit.
    // The number added to it makes every name new.
    const juce::String longue = juce::String::repeatedString("x", 200000);
    std::atomic<bool> assez { false };
    auto envoyeur = std::async(std::launch::async, [&] {
        // The longest single call is kept, not the total, because the promise is about how long
        // one caller can be held up.
        juce::uint32 pire = 0;
        for (int i = 0; i < 200 && ! assez; ++i)
        {
            const auto avant = juce::Time::getMillisecondCounter();
            membre->definirPiste(longue + juce::String(i));
            pire = std::max(pire, juce::Time::getMillisecondCounter() - avant);
        }
        return pire;
    });

    juce::uint32 pireLecture = 0;
    std::unique_ptr<juce::StreamingSocket> retour;
    // The result is not checked here, since retour is tested below. Accepting with a zero time-out
    // keeps the loop turning, so lirePiste() is timed again and again while the other thread is
    // sending.
    attendreQue([&] {
        const auto avant = juce::Time::getMillisecondCounter();
        membre->lirePiste();
        pireLecture = std::max(pireLecture, juce::Time::getMillisecondCounter() - avant);
        return (retour = leader.accepter(0)) != nullptr;
    }, 10000);
    // Set before the socket is closed, so the sender stops after its current call instead of going
    // through all 200.
    assez = true;
    muet->close(); // frees a send still blocked on a member that never gives up
    // Fatal on failure, because get() below would block for as long as the sender has not
    // finished.
    ASSERT_EQ(envoyeur.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_NE(retour, nullptr) << "the member joins again";
    // Three times the 250 ms bound, to leave room for a busy machine.
    EXPECT_LT(envoyeur.get(), 750u) << "one send, bounded to about 250 ms";
    EXPECT_LT(pireLecture, 750u) << "the lock is held only briefly";
}

// Sends to a leader that has just reset the connection fail quietly: no
// SIGPIPE reaches this process.
TEST(Membre, SendingToALeaderThatResetTheConnectionRaisesNoSignal)
{
    LeaderBrut leader(portReseau());
    auto membre = demarrer();
    auto ferme = leader.accepter(5000);
    ASSERT_NE(ferme, nullptr);
    // The link must be up before the reset, otherwise the sends below would have no connection to
    // fail on.
    ASSERT_TRUE(attendreQue([&] { return membre->estRelie(); }, 2000));
    const linger brutal { 1, 0 };
    setsockopt(ferme->getRawSocketHandle(), SOL_SOCKET, SO_LINGER, &brutal, sizeof(brutal));
    ferme->close();
    // The first send after a reset may still seem to work, so many follow: some meet the dead
    // socket and later ones find the connection already dropped. Their results do not matter, only
    // that the process lives on.
    for (int i = 0; i < 2000; ++i)
        membre->envoyer(objet({ { "type", "mesures" }, { "reduction", 1.0 }, { "entree", -6.0 } }));
    EXPECT_NE(leader.accepter(5000), nullptr) << "alive, and joining again";
}

namespace
{
struct ReglerCase
{
    const char* name;
    const char* json;
    // Whether each setter is installed. Leaving one out shows what happens to a message that needs
    // it.
    bool avecBrut, avecValeur;
    const char* attendu; // what reached the member: "brut id x", "valeur id x" or "" for nothing
};

class Regler : public testing::TestWithParam<ReglerCase>
{
};
} // namespace

TEST_P(Regler, TakesTheBrutPathWheneverBrutIsPresent)
{
    // The thread is not started: traiter() is called directly, so the handlers run on this thread
    // and the result can be read as soon as it returns.
    Membre membre("Quillora", "plugin", "1.0.0");
    juce::String recu;
    if (GetParam().avecBrut)
        membre.reglerBrut = [&](const juce::String& id, float v) { recu = "brut " + id + " " + juce::String(v); };
    if (GetParam().avecValeur)
        membre.reglerValeur = [&](const juce::String& id, float v) { recu = "valeur " + id + " " + juce::String(v); };
    // Always installed, so a "regler" message that wrongly fell through to the general handler
    // would leave "autre regler" instead of the expected text.
    membre.surMessage = [&](const juce::var& m) { recu = "autre " + typeDe(m); };
    const juce::String texte(GetParam().json);
    membre.traiter(lireBloc(juce::MemoryBlock(texte.toRawUTF8(), texte.getNumBytesAsUTF8())));
    EXPECT_EQ(recu, GetParam().attendu);
}

// The presence of "brut" decides, not its value: null still takes that path and reads as 0, and
// the string "1.6" is converted to a number. When its setter is absent, the 0.5 in "valeur" is not
// used as a fallback. Invalid JSON has no type, so its expected text ends right after "autre ".
INSTANTIATE_TEST_SUITE_P(
    Cases, Regler,
    testing::Values(
        ReglerCase { "BrutWinsOverValeur", R"({"type":"regler","parametre":"threshold","valeur":0.5,"brut":-20})", true, true, "brut threshold -20" },
        ReglerCase { "ValeurWithoutBrut", R"({"type":"regler","parametre":"mix","valeur":0.25})", true, true, "valeur mix 0.25" },
        ReglerCase { "NullBrutReadsAsZero", R"({"type":"regler","parametre":"makeUp","brut":null,"valeur":0.5})", true, true, "brut makeUp 0" },
        ReglerCase { "NumericStringBrut", R"({"type":"regler","parametre":"ratio","brut":"1.6"})", true, true, "brut ratio 1.6" },
        ReglerCase { "BrutWithoutItsSetterDoesNothing", R"({"type":"regler","parametre":"mix","brut":3,"valeur":0.5})", false, true, "" },
        ReglerCase { "ValeurWithoutItsSetterDoesNothing", R"({"type":"regler","parametre":"mix","valeur":0.5})", true, false, "" },
        ReglerCase { "BienvenueIsIgnored", R"({"type":"bienvenue"})", true, true, "" },
        ReglerCase { "OtherTypesReachTheGeneralHandler", R"({"type":"bonsoir"})", true, true, "autre bonsoir" },
        ReglerCase { "InvalidJsonReachesTheGeneralHandler", R"({"type":)", true, true, "autre " }),
    [](const testing::TestParamInfo<ReglerCase>& tested) { return tested.param.name; });
