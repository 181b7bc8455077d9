// The console plug-in through `quillora`: its audio untouched in each format,
// and its lead of the link, taken again when another leader lets it go.
#include "console/VueConsole.h"
#include "reseau/Membre.h"
#include "tests/support/Attente.h"
#include "tests/support/CliFixture.h"
#include "tests/support/MembreEmule.h"
#include "tests/support/PrintedChanges.h"
#include "tests/support/Processus.h"
#include "tests/support/XDisplay.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
constexpr int childTimeoutMs = 60000;
constexpr int memberTimeoutMs = 20000; // a member sweeps every two seconds, the console retries every three
constexpr const char* consoleLv2Uri = "https://orvelle.fr/plugins/quillora-console";

struct ConsoleFormat
{
    const char* name;
    bool isLv2;
    std::vector<int> channels; // JUCE's LV2 wrapper publishes the default layout only
};

std::vector<ConsoleFormat> consoleFormats()
{
    std::vector<ConsoleFormat> formats { { "Vst3", false, { 1, 2 } } };
#ifdef QUILLORA_CONSOLE_LV2
    formats.push_back({ "Lv2", true, { 2 } });
#endif
    return formats;
}

class ConsolePlugin : public CliFixture, public testing::WithParamInterface<ConsoleFormat>
{
protected:
    // The plug-in option for this format; an LV2 is found through a private home that holds only it.
    juce::StringArray command(juce::StringArray arguments) const
    {
        if (! GetParam().isLv2)
        {
            arguments.addArray({ "--plugin", QUILLORA_CONSOLE_VST3 });
            return cliCommand(arguments);
        }
#ifdef QUILLORA_CONSOLE_LV2
        const auto lv2 = dir().getChildFile("home/.lv2");
        lv2.createDirectory();
        juce::File(QUILLORA_CONSOLE_LV2).createSymbolicLink(lv2.getChildFile("QuilloraConsole.lv2"), true);
        arguments.addArray({ "--plugin", juce::String("lv2:") + consoleLv2Uri });
        juce::StringArray withHome { "env", "HOME=" + lv2.getParentDirectory().getFullPathName(),
                                     "LV2_PATH=" + lv2.getFullPathName() + ":/usr/lib/lv2" };
        withHome.addArray(cliCommand(arguments));
        return withHome;
#else
        return cliCommand(arguments);
#endif
    }
};
} // namespace

TEST_P(ConsolePlugin, PassesMonoAndStereoAudioBitForBit)
{
    for (const int channels : GetParam().channels)
    {
        const auto input = writeNoise("in.wav", channels, 48000);
        const auto run = runProcess(command({ "render", path("in.wav"), path("out.wav") }), childTimeoutMs);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto output = read("out.wav");
        ASSERT_EQ(output.getNumChannels(), channels) << run.output;
        ASSERT_EQ(output.getNumSamples(), input.getNumSamples());
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ(std::memcmp(output.getReadPointer(c), input.getReadPointer(c), sizeof(float) * static_cast<size_t>(input.getNumSamples())), 0)
                << channels << " channels, channel " << c;
    }
}

namespace
{
// Pixels of the accent colour in the console's header, where it says that another leader holds the link.
int accentInHeader(const XDisplay& x, juce::Rectangle<int> window)
{
    const auto screen = x.screenshot();
    int count = 0;
    for (int y = window.getY(); y < window.getY() + orvelle::console::VueConsole::hauteurEntete; ++y)
        for (int px = window.getX(); px < window.getRight(); ++px)
            count += screen.getPixelAt(px, y).getARGB() == orvelle::theme::accent ? 1 : 0;
    return count;
}
} // namespace

// Another leader holds the port when the console starts: its window says so, and it takes the link once the port is free.
TEST_P(ConsolePlugin, SaysAnotherLeaderHoldsTheLinkThenLeadsItOnceFree)
{
    writeNoise("in.wav", 2, 48000);
    const int port = orvelle::reseau::portReseau();
    auto autre = std::make_unique<orvelle::console::Pupitre>(port);
    ASSERT_TRUE(autre->ecouter());
    XDisplay x;
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    BackgroundProcess play(command({ "play", path("in.wav"), "--loop", "--editor" }), dir().getChildFile("play.log"), x.display());
    ASSERT_TRUE(play.started());
    ASSERT_TRUE(waitUntil([&] { return windowArea(play.output()).has_value(); }, childTimeoutMs)) << play.output();
    const auto window = *windowArea(play.output());
    EXPECT_TRUE(waitUntil([&] { return accentInHeader(x, window) > 0; }, childTimeoutMs)) << "no word of the other leader";

    MembreEmule membre("Drum bus");
    ASSERT_TRUE(attendreQue([&] { return autre->membres().size() == 1; }, memberTimeoutMs));
    autre.reset();
    ASSERT_TRUE(attendreQue([&] { return ! membre.membre.estRelie(); }, memberTimeoutMs));

    // Only the console can hold the port now, and the member joins it.
    const auto portTaken = [port] { return ! juce::StreamingSocket().createListener(port, "127.0.0.1"); };
    EXPECT_TRUE(attendreQue([&] { return portTaken() && membre.membre.estRelie(); }, memberTimeoutMs)) << play.output();
    EXPECT_TRUE(waitUntil([&] { return accentInHeader(x, window) == 0; }, childTimeoutMs)) << "the word stays";

    play.signal(SIGINT);
    const auto status = play.waitForExit(childTimeoutMs);
    ASSERT_TRUE(status.has_value()) << play.output();
    EXPECT_EQ(*status, 0) << play.output();
}

// A 192-dpi desktop doubles the window, as it does the compressor's: the host gives no scale of its own.
TEST_P(ConsolePlugin, At192DpiTheWindowOpensAtTwiceItsSize)
{
    writeNoise("in.wav", 2, 48000);
    XDisplay x({}, "2200x1600x24");
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    ASSERT_TRUE(x.setResources("Xft.dpi: 192\n"));
    BackgroundProcess play(command({ "play", path("in.wav"), "--loop", "--editor" }), dir().getChildFile("play.log"), x.display());
    ASSERT_TRUE(play.started());
    ASSERT_TRUE(waitUntil([&] { return windowArea(play.output()).has_value(); }, childTimeoutMs)) << play.output();
    using orvelle::console::VueConsole;
    EXPECT_EQ(windowArea(play.output())->getWidth(), 2 * VueConsole::largeurDefaut) << play.output();
    EXPECT_EQ(windowArea(play.output())->getHeight(), 2 * VueConsole::hauteurDefaut) << play.output();

    play.signal(SIGINT);
    const auto status = play.waitForExit(childTimeoutMs);
    ASSERT_TRUE(status.has_value()) << play.output();
    EXPECT_EQ(*status, 0) << play.output();
}

INSTANTIATE_TEST_SUITE_P(Formats, ConsolePlugin, testing::ValuesIn(consoleFormats()),
                         [](const testing::TestParamInfo<ConsoleFormat>& f) { return std::string(f.param.name); });
