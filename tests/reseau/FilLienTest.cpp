// Every member of a process is served by one link thread, each over its own
// connection; the thread lives while a member does.
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"
#include "reseau/Prise.h"
#include "reseau/Trames.h"
#include "tests/support/Attente.h"
#include "tests/support/LeaderBrut.h"
#include "tests/support/ThreadNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>

using namespace orvelle::reseau;

namespace
{
constexpr const char* filDuLien = "Reseau Orvelle";
constexpr int delaiMs = 10000; // generous: the machine may be busy

int threadsNamed(const juce::String& nom)
{
    const auto noms = linuxThreadNames();
    return static_cast<int>(std::count(noms.begin(), noms.end(), nom));
}

int threadCount() { return linuxThreadNames().size(); }

std::vector<std::unique_ptr<Membre>> demarrerMembres(int nombre)
{
    std::vector<std::unique_ptr<Membre>> membres;
    for (int i = 0; i < nombre; ++i)
    {
        membres.push_back(std::make_unique<Membre>("Quillora", "plugin", "1.0.0"));
        membres.back()->startThread(juce::Thread::Priority::low);
    }
    return membres;
}

bool tousRelies(const std::vector<std::unique_ptr<Membre>>& membres)
{
    return std::all_of(membres.begin(), membres.end(), [](const auto& m) { return m->estRelie(); });
}

struct PartageCase
{
    const char* name;
    bool avecLeader; // a leader that accepts every member, so each holds a connection
};

class MembresDuProcessus : public testing::TestWithParam<PartageCase>
{
};
} // namespace

// Once one member runs, fifteen more, looking for a leader or each connected
// to one, add no thread: before, each had its own, and one more to read.
TEST_P(MembresDuProcessus, ShareOneLinkThread)
{
    constexpr int nombre = 16;
    std::unique_ptr<LeaderBrut> leader;
    if (GetParam().avecLeader)
        leader = std::make_unique<LeaderBrut>(portReseau());
    auto membres = demarrerMembres(1);
    std::vector<std::unique_ptr<juce::StreamingSocket>> acceptees;
    const auto accepterTous = [&] {
        if (leader != nullptr)
            if (auto socket = leader->accepter(0))
                acceptees.push_back(std::move(socket));
        return leader == nullptr || (acceptees.size() == membres.size() && tousRelies(membres));
    };
    ASSERT_TRUE(attendreQue([&] { return accepterTous() && threadsNamed(filDuLien) == 1; }, delaiMs));
    const int avecUn = threadCount();

    for (auto& membre : demarrerMembres(nombre - 1))
        membres.push_back(std::move(membre));
    ASSERT_TRUE(attendreQue(accepterTous, delaiMs));
    const bool aucunDePlus = attendreQue([&] { return threadsNamed(filDuLien) == 1 && threadCount() == avecUn; }, 2000);
    EXPECT_TRUE(aucunDePlus) << threadCount() - avecUn << " threads more, " << threadsNamed(filDuLien) << " named "
                             << filDuLien << ": " << linuxThreadNames().joinIntoString(", ");
}

INSTANTIATE_TEST_SUITE_P(Cases, MembresDuProcessus,
                         testing::Values(PartageCase { "LookingForALeader", false }, PartageCase { "EachConnected", true }),
                         [](const testing::TestParamInfo<PartageCase>& tested) { return tested.param.name; });

// As when a host deletes every instance of the plug-in (or unloads it) and
// then creates a new one: the thread goes with the last member and a new
// member starts it again, and links.
TEST(FilLien, EndsWithTheLastMemberAndComesBackWithANewOne)
{
    auto membres = demarrerMembres(3);
    ASSERT_TRUE(attendreQue([] { return threadsNamed(filDuLien) == 1; }, delaiMs));
    membres.resize(1);
    pomper(50);
    EXPECT_EQ(threadsNamed(filDuLien), 1) << "a member remains";
    membres.clear();
    EXPECT_TRUE(attendreQue([] { return threadsNamed(filDuLien) == 0; }, delaiMs)) << "the last member has gone";

    Chef chef;
    ASSERT_TRUE(chef.beginWaitingForSocket(portReseau(), "127.0.0.1"));
    auto nouveau = demarrerMembres(1);
    EXPECT_TRUE(attendreQue([&] { return nouveau[0]->estRelie() && chef.lireMembres().size() == 1; }, delaiMs));
    EXPECT_EQ(threadsNamed(filDuLien), 1);
}

namespace
{
// One member with a mix setting of its own, which "regler" changes.
struct MembreRegle
{
    MembreRegle()
    {
        membre.lireParametres = [this] {
            return juce::var(juce::Array<juce::var> { objet({ { "id", "mix" }, { "brut", mix.load() } }) });
        };
        membre.reglerBrut = [this](const juce::String& id, float brut) {
            if (id == "mix")
                mix = brut;
            ++reglages;
        };
        membre.startThread(juce::Thread::Priority::low);
    }

    Membre membre { "Quillora", "plugin", "1.0.0" };
    std::atomic<double> mix { 100.0 };
    std::atomic<int> reglages { 0 };
};

double mixRapporte(const InfoMembre& info) { return static_cast<double>(info.parametres[0]["brut"]); }
} // namespace

// Each member gets the setting its own connection carries, and only that
// one, and reports its own new state back on it.
TEST(FilLien, ManyMembersUnderALeaderEachObeyTheirOwnReglerAndReportIt)
{
    constexpr int nombre = 12;
    Chef chef;
    ASSERT_TRUE(chef.beginWaitingForSocket(portReseau(), "127.0.0.1"));
    std::vector<std::unique_ptr<MembreRegle>> membres;
    for (int i = 0; i < nombre; ++i)
        membres.push_back(std::make_unique<MembreRegle>());
    const auto saluesParId = [&] {
        std::map<juce::String, Chef::Client*> clients;
        for (const auto& [client, info] : chef.lireMembres())
            if (info.id.isNotEmpty())
                clients[info.id] = client;
        return clients;
    };
    ASSERT_TRUE(attendreQue([&] { return saluesParId().size() == nombre; }, delaiMs));

    const auto clients = saluesParId();
    const auto mixVoulu = [](int i) { return static_cast<double>(10 + i); };
    for (int i = 0; i < nombre; ++i)
        clients.at(membres[i]->membre.identite())
            ->sendMessage(versBloc(objet({ { "type", "regler" }, { "parametre", "mix" }, { "brut", mixVoulu(i) } })));

    const auto toutRapporte = [&] {
        for (const auto& [client, info] : chef.lireMembres())
            for (int i = 0; i < nombre; ++i)
                if (info.id == membres[i]->membre.identite() && mixRapporte(info) != mixVoulu(i))
                    return false;
        return true;
    };
    EXPECT_TRUE(attendreQue(toutRapporte, delaiMs));
    for (int i = 0; i < nombre; ++i)
    {
        EXPECT_EQ(membres[i]->mix.load(), mixVoulu(i)) << "member " << i;
        EXPECT_EQ(membres[i]->reglages.load(), 1) << "member " << i;
    }
}

namespace
{
// Writes "regler" frames to the socket as fast as it takes them until told
// to stop or the other end goes.
std::future<void> inonder(juce::StreamingSocket& socket, std::atomic<bool>& assez)
{
    const int handle = socket.getRawSocketHandle();
    prise::preparer(handle);
    return std::async(std::launch::async, [handle, &assez] {
        const auto bloc = trame(versBloc(objet({ { "type", "regler" }, { "parametre", "mix" }, { "brut", 50.0 } })));
        juce::MemoryBlock rafale;
        for (int i = 0; i < 256; ++i)
            rafale.append(bloc.getData(), bloc.getSize());
        size_t envoye = 0;
        while (! assez)
        {
            const auto* debut = static_cast<const char*>(rafale.getData());
            const int ecrits = prise::ecrire(handle, debut + envoye % rafale.getSize(),
                                             static_cast<int>(rafale.getSize() - envoye % rafale.getSize()));
            if (ecrits == prise::bloquee)
                prise::attendre(handle, false, 10);
            else if (ecrits < 0)
                return;
            else
                envoye += static_cast<size_t>(ecrits);
        }
    });
}
} // namespace

// The member goes while its callbacks are queued and its socket is full of
// frames: nothing of it runs afterwards, and the member beside it, on the
// same thread, is still served.
TEST(FilLien, AMemberDestroyedWhileItsPeerFloodsItLeavesTheOthersServed)
{
    LeaderBrut leader(portReseau());
    auto inonde = std::make_unique<MembreRegle>();
    MembreRegle voisin;
    std::map<juce::String, std::unique_ptr<juce::StreamingSocket>> sockets;
    ASSERT_TRUE(attendreQue([&] {
        if (auto socket = leader.accepter(0))
        {
            const auto bonjour = lireMessage(*socket, 2000);
            sockets[bonjour["id"].toString()] = std::move(socket);
        }
        return sockets.size() == 2;
    }, delaiMs));
    auto& versInonde = *sockets.at(inonde->membre.identite());
    auto& versVoisin = *sockets.at(voisin.membre.identite());

    std::atomic<bool> assez { false };
    auto flot = inonder(versInonde, assez);
    ASSERT_TRUE(attendreQue([&] { return inonde->reglages.load() > 100; }, delaiMs)) << "the flood arrives";
    inonde.reset();
    pomper(200); // callbacks posted before the destruction come due now, and must do nothing

    ASSERT_TRUE(ecrireBloc(versVoisin, trame(versBloc(objet({ { "type", "regler" }, { "parametre", "mix" }, { "brut", 25.0 } })))));
    EXPECT_TRUE(attendreQue([&] { return voisin.mix.load() == 25.0; }, delaiMs));
    EXPECT_TRUE(voisin.membre.estRelie());
    assez = true;
    EXPECT_EQ(flot.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}
