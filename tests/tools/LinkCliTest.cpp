// `quillora play` and `quillora leader` against the link code in this process.
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"
#include "reseau/Trames.h"
#include "tests/support/Attente.h"
#include "tests/support/HostedFormats.h"
#include "tests/support/LeaderBrut.h"
#include "tests/support/PrintedChanges.h"
#include "tests/support/Processus.h"
#include "tools/audio/DemoMix.h"
#include "tools/audio/WavFiles.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

using namespace orvelle::reseau;

namespace
{
constexpr int childTimeoutMs = 30000;
// What the leader's table shows of a member that has said who it is; the
// leader's own lines name the command in lower case.
const juce::String memberShown = "Quillora";

class LinkCli : public testing::Test
{
protected:
    juce::TemporaryFile wav { ".wav" };

    void SetUp() override
    {
        juce::String error;
        ASSERT_TRUE(writeWav(wav.getFile(), makeDemoMix(48000.0, 2.0), 48000.0, error)) << error;
    }

    // Starts the command in the background; the test pumps its own message loop meanwhile.
    static std::future<ProcessRun> start(juce::StringArray command)
    {
        return std::async(std::launch::async, [command] { return runProcess(command, childTimeoutMs); });
    }

    static ProcessRun finish(std::future<ProcessRun>& child)
    {
        EXPECT_TRUE(attendreQue([&] { return child.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, childTimeoutMs));
        return child.get();
    }
};
} // namespace

namespace
{
class LinkCliFormats : public LinkCli, public testing::WithParamInterface<HostedFormat>
{
protected:
    FormatHost host { GetParam() };
};

// The plain value of one parameter in a member's state, as the leader holds it.
std::optional<double> brutDans(const juce::var& parametres, const juce::String& id)
{
    if (const auto* liste = parametres.getArray())
        for (const auto& p : *liste)
            if (p["id"].toString() == id)
                return static_cast<double>(p["brut"]);
    return std::nullopt;
}
} // namespace

// The track name reaches the leader only where the format carries one, and the
// host hears the changes only where the format lets the plug-in tell it.
TEST_P(LinkCliFormats, PlayJoinsTheLeaderWithItsStateAndMetersAndPrintsChangesFromRegler)
{
    ASSERT_TRUE(host.isReady());
    Chef chef;
    ASSERT_TRUE(chef.beginWaitingForSocket(portReseau(), "127.0.0.1"));
    const juce::String piste = "Drum bus";
    auto child = start(host.command({ "play", wav.getFile().getFullPathName(), "--loop", "--seconds", "4", "--track", piste }));

    // The playing instance, once it has sent its state and its meters: a host may also create one
    // that only reads the plug-in's description, which joins for a moment and plays nothing.
    const auto pisteVue = GetParam().hearsTrackNames ? piste : juce::String();
    Chef::Client* joueur = nullptr;
    ASSERT_TRUE(attendreQue([&] {
        for (const auto& [client, info] : chef.lireMembres())
            if (info.piste == pisteVue && brutDans(info.parametres, "threshold") == -10.0 && typeDe(info.dernierMessage) == "mesures")
                joueur = client;
        return joueur != nullptr;
    }, 10000));
    const auto etat = [&]() -> const InfoMembre* {
        const auto found = chef.lireMembres().find(joueur);
        return found == chef.lireMembres().end() ? nullptr : &found->second;
    };
    joueur->sendMessage(versBloc(objet({ { "type", "regler" }, { "parametre", "threshold" }, { "brut", -20.0 } })));
    joueur->sendMessage(versBloc(objet({ { "type", "regler" }, { "parametre", "ratio" }, { "valeur", 1.0 } })));
    constexpr double ratioDixPourUn = 2.0; // the choice's index
    EXPECT_TRUE(attendreQue([&] {
        return etat() != nullptr && brutDans(etat()->parametres, "threshold") == -20.0
               && brutDans(etat()->parametres, "ratio") == ratioDixPourUn;
    }, 3000)) << "the state that follows the changes";

    const auto run = finish(child);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    if (GetParam().hostHearsChangesWithoutWindow)
    {
        EXPECT_EQ(lastPrintedValue(run.output, "threshold").getFloatValue(), -20.0f) << run.output;
        EXPECT_EQ(lastPrintedValue(run.output, "ratio"), "10:1") << run.output;
    }
    EXPECT_TRUE(run.output.contains("end of playback")) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Formats, LinkCliFormats, testing::ValuesIn(hostedFormats()), hostedFormatName);

TEST_F(LinkCli, PlayStopsCleanlyOnSigterm)
{
    auto child = start({ "timeout", "-s", "TERM", "1.5", QUILLORA_CLI, "play", wav.getFile().getFullPathName(), "--loop" });
    const auto run = finish(child);
    EXPECT_EQ(run.exitCode, 124) << run.output; // timeout's status for a command it had to signal
    EXPECT_TRUE(run.output.contains("quillora: stopped")) << run.output;
}

TEST_F(LinkCli, LeaderServesMembersDespiteAMisbehavingOneAndObeysCommands)
{
    // The commands are typed once the leader's table shows the member.
    auto child = start(consoleScript({ QUILLORA_CLI, "leader", "--json", "--port", juce::String(portReseau()) },
                                     { { memberShown, "set 1 threshold -20" }, { {}, "setn 1 mix 0.25" }, { {}, "frobnicate" },
                                       { {}, "set 7 mix 3" }, { {}, "quit" } },
                                     childTimeoutMs));

    // Junk on one connection must not stop the leader serving the member.
    juce::StreamingSocket junk;
    ASSERT_TRUE(attendreQue([&] { return junk.connect("127.0.0.1", portReseau(), 100); }, 5000));
    junk.write("this is not a frame at all", 26);

    Membre membre("Quillora", "plugin", "1.0.0");
    juce::StringArray recu;
    membre.lireParametres = [] {
        return juce::var(juce::Array<juce::var> { objet({ { "id", "threshold" } }), objet({ { "id", "mix" } }) });
    };
    membre.reglerBrut = [&](const juce::String& id, float v) { recu.add("brut " + id + " " + juce::String(v)); };
    membre.reglerValeur = [&](const juce::String& id, float v) { recu.add("valeur " + id + " " + juce::String(v)); };
    membre.startThread(juce::Thread::Priority::low);

    EXPECT_TRUE(attendreQue([&] { return recu.size() == 2; }, 8000));
    EXPECT_EQ(recu, juce::StringArray({ "brut threshold -20", "valeur mix 0.25" }));

    const auto run = finish(child);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains(R"("plugin": "Quillora")")) << run.output;
    EXPECT_TRUE(run.output.contains("cannot understand \"frobnicate\"")) << run.output;
    EXPECT_TRUE(run.output.contains("no member number 7")) << run.output;
}

namespace
{
// Returns once a leader listens on the test's base port.
bool attendreLeader()
{
    return attendreQue([] { return juce::StreamingSocket().connect("127.0.0.1", portReseau(), 100); }, 5000);
}

// A member that records the settings it receives.
struct MembreEcoute
{
    Membre membre { "Quillora", "plugin", "1.0.0" };
    juce::StringArray recu;

    explicit MembreEcoute(const juce::String& piste = {}, const juce::String& logiciel = {})
    {
        membre.logiciel = logiciel;
        membre.definirPiste(piste);
        membre.lireParametres = [] {
            return juce::var(juce::Array<juce::var> { objet({ { "id", "threshold" } }), objet({ { "id", "mix" } }) });
        };
        membre.reglerBrut = [this](const juce::String& id, float v) { recu.add("brut " + id + " " + juce::String(v)); };
        membre.reglerValeur = [this](const juce::String& id, float v) { recu.add("valeur " + id + " " + juce::String(v)); };
        membre.startThread(juce::Thread::Priority::low);
    }
};
} // namespace

TEST_F(LinkCli, LeaderRefusesInfinitiesNanAndNonDecimalValues)
{
    std::vector<ConsoleLine> lines;
    for (const char* line : { "set 1 threshold inf", "set 1 threshold nan", "setn 1 mix 0x1p-2", "set 1 threshold 1e999",
                              "setn 1 mix -Infinity", "set 1 threshold -20.5", "quit" })
        lines.push_back({ lines.empty() ? memberShown : juce::String(), line });
    auto child = start(consoleScript({ QUILLORA_CLI, "leader", "--port", juce::String(portReseau()) }, lines, childTimeoutMs));
    ASSERT_TRUE(attendreLeader());
    MembreEcoute ecoute;
    EXPECT_TRUE(attendreQue([&] { return ! ecoute.recu.isEmpty(); }, 8000));
    const auto run = finish(child);
    pomper(100);
    EXPECT_EQ(ecoute.recu, juce::StringArray({ "brut threshold -20.5" })) << run.output;
    for (const char* refuse : { "inf", "nan", "0x1p-2", "1e999", "-Infinity" })
        EXPECT_TRUE(run.output.contains("\"" + juce::String(refuse) + "\" is not a finite decimal number")) << run.output;
}

// A member must not be able to drive the leader's terminal: its strings are
// printed with their control characters as visible codes.
TEST_F(LinkCli, LeaderPrintsTheControlCharactersOfMemberStringsAsCodes)
{
    auto child = start({ QUILLORA_CLI, "leader", "--port", juce::String(portReseau()), "--seconds", "3" });
    ASSERT_TRUE(attendreLeader());
    MembreEcoute ecoute(juce::String::fromUTF8("\x1b]0;pris\x07 Bus"), juce::String::fromUTF8("\x1b[2J\xc2\x9b" "31mHote"));
    const auto run = finish(child);
    EXPECT_TRUE(run.output.contains("\\x1b]0;pris\\x07 Bus")) << run.output;
    EXPECT_TRUE(run.output.contains("\\x1b[2J\\x9b31mHote")) << run.output;
    EXPECT_FALSE(run.output.containsAnyOf(juce::String::fromUTF8("\x1b\x07\xc2\x9b"))) << run.output;
}

// Fifty members flooding the leader with meters: the table is redrawn at most
// four times a second, and SIGTERM still ends the leader promptly.
TEST_F(LinkCli, LeaderUnderAFloodRedrawsAFewTimesASecondAndStopsOnSigterm)
{
    const auto avant = juce::Time::getMillisecondCounter();
    auto child = start({ "timeout", "-s", "TERM", "3", QUILLORA_CLI, "leader", "--json", "--port", juce::String(portReseau()) });

    std::vector<std::unique_ptr<juce::StreamingSocket>> membres;
    juce::MemoryBlock rafale;
    for (int i = 0; i < 200; ++i)
    {
        const auto bloc = trame(versBloc(objet({ { "type", "mesures" }, { "reduction", i * 0.01 }, { "entree", -6.0 } })));
        rafale.append(bloc.getData(), bloc.getSize());
    }
    ASSERT_TRUE(attendreLeader());
    for (int i = 0; i < 50; ++i)
    {
        membres.push_back(std::make_unique<juce::StreamingSocket>());
        ASSERT_TRUE(membres.back()->connect("127.0.0.1", portReseau(), 1000));
    }
    for (auto& membre : membres)
        ecrireBloc(*membre, rafale, 1000);

    const auto run = finish(child);
    EXPECT_EQ(run.exitCode, 124) << run.output.substring(0, 2000);
    EXPECT_LT(juce::Time::getMillisecondCounter() - avant, 8000u) << "SIGTERM ends the leader promptly";
    int dessins = 0;
    for (const auto& ligne : juce::StringArray::fromLines(run.output))
        dessins += ligne.startsWith(R"({"membres")") ? 1 : 0;
    EXPECT_GE(dessins, 2);
    EXPECT_LE(dessins, 3 * 4 + 2) << run.output.substring(0, 2000);
}
