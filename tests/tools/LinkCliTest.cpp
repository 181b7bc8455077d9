// `quillora play` and `quillora leader` against the link code in this process.
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"
#include "tests/support/Attente.h"
#include "tests/support/Processus.h"
#include "tools/DemoMix.h"
#include "tools/WavFiles.h"

#include <gtest/gtest.h>

#include <future>

using namespace orvelle::reseau;

namespace
{
constexpr int childTimeoutMs = 30000;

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

TEST_F(LinkCli, PlayJoinsTheLeaderWithItsTrackMetersAndPrintsChangesFromRegler)
{
    Chef chef;
    ASSERT_TRUE(chef.beginWaitingForSocket(portReseau(), "127.0.0.1"));
    auto child = start({ QUILLORA_CLI, "play", wav.getFile().getFullPathName(), "--loop", "--seconds", "4", "--track", "Drum bus" });

    const auto member = [&]() -> std::pair<Chef::Client*, const InfoMembre*> {
        for (const auto& [client, info] : chef.lireMembres())
            if (info.piste == "Drum bus")
                return { client, &info };
        return { nullptr, nullptr };
    };
    ASSERT_TRUE(attendreQue([&] { return member().first != nullptr; }, 10000));
    member().first->sendMessage(versBloc(objet({ { "type", "regler" }, { "parametre", "threshold" }, { "brut", -20.0 } })));
    member().first->sendMessage(versBloc(objet({ { "type", "regler" }, { "parametre", "ratio" }, { "valeur", 1.0 } })));
    EXPECT_TRUE(attendreQue([&] { return member().first != nullptr && typeDe(member().second->dernierMessage) == "mesures"; }, 3000));

    const auto run = finish(child);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("param threshold = -20.0\n")) << run.output;
    EXPECT_TRUE(run.output.contains("param ratio = 10:1\n")) << run.output;
    EXPECT_TRUE(run.output.contains("end of playback")) << run.output;
}

TEST_F(LinkCli, PlayStopsCleanlyOnSigterm)
{
    auto child = start({ "timeout", "-s", "TERM", "1.5", QUILLORA_CLI, "play", wav.getFile().getFullPathName(), "--loop" });
    const auto run = finish(child);
    EXPECT_EQ(run.exitCode, 124) << run.output; // timeout's status for a command it had to signal
    EXPECT_TRUE(run.output.contains("quillora: stopped")) << run.output;
}

TEST_F(LinkCli, LeaderServesMembersDespiteAMisbehavingOneAndObeysCommands)
{
    const auto port = juce::String(portReseau());
    const juce::String script = "(sleep 2; echo 'set 1 threshold -20'; echo 'setn 1 mix 0.25'; echo 'frobnicate'; "
                                "echo 'set 7 mix 3'; sleep 1; echo quit) | '" QUILLORA_CLI "' leader --json --port " + port;
    auto child = start({ "/bin/sh", "-c", script });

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
