// An instance made for processing only (a headless host, an offline render)
// opens no display connection: a plug-in connects to the X server only when a
// window is asked for. strace sees every connection a process attempts.
#include "tests/support/CliFixture.h"
#include "tests/support/Lv2Home.h"
#include "tests/support/XDisplay.h"

#include <gtest/gtest.h>

namespace
{
constexpr int renderTimeoutMs = 120000;

struct HeadlessCase
{
    const char* name;
    bool lv2; // lilv's lv2apply, else the VST3 in `quillora render`
    bool testDisplay; // DISPLAY names a test X server, else it is unset
};

void PrintTo(const HeadlessCase& tested, std::ostream* out) { *out << tested.name; }

class Headless : public CliFixture, public testing::WithParamInterface<HeadlessCase>
{
protected:
    Lv2Home home;
};

// The connections to an X server's socket that the command attempted, as strace wrote them.
juce::StringArray xConnections(const juce::File& trace)
{
    juce::StringArray lines, toX;
    lines.addLines(trace.loadFileAsString());
    for (const auto& line : lines)
        if (line.contains("connect(") && line.contains(".X11-unix"))
            toX.add(line);
    return toX;
}
} // namespace

TEST_P(Headless, ProcessingOnlyOpensNoDisplayConnection)
{
    ASSERT_TRUE(home.isReady());
    writeNoise("in.wav", 2, 48000);
    std::optional<XDisplay> x;
    juce::StringArray environment { "env", "-u", "DISPLAY" };
    if (GetParam().testDisplay)
    {
        x.emplace();
        ASSERT_TRUE(x->display().isNotEmpty());
        environment.add("DISPLAY=" + x->display());
    }

    const auto render = GetParam().lv2 ? home.command({ "lv2apply", "-i", path("in.wav"), "-o", path("out.wav"), quilloraLv2Uri })
                                       : cliCommand({ "render", path("in.wav"), path("out.wav") });
    const auto trace = dir().getChildFile("connections.trace");
    juce::StringArray command(environment);
    command.addArray({ "strace", "-f", "-e", "trace=connect", "-o", trace.getFullPathName() });
    command.addArray(render);
    const auto run = runProcess(command, renderTimeoutMs);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(dir().getChildFile("out.wav").existsAsFile());
    const auto toX = xConnections(trace);
    EXPECT_TRUE(toX.isEmpty()) << toX.joinIntoString("\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, Headless,
                         testing::Values(HeadlessCase { "Lv2WithoutDisplay", true, false },
                                         HeadlessCase { "Lv2WithTestDisplay", true, true },
                                         HeadlessCase { "Vst3WithoutDisplay", false, false },
                                         HeadlessCase { "Vst3WithTestDisplay", false, true }),
                         [](const testing::TestParamInfo<HeadlessCase>& tested) { return tested.param.name; });

// With DISPLAY unset, display :0 is some other program's server: a command that
// shows no window connects to none, and its output is the same as with a display.
class NoWindow : public CliFixture
{
};

TEST_F(NoWindow, CommandsThatShowNoWindowOpenNoDisplayWhenDisplayIsUnset)
{
    const juce::StringArray commandes[] = {
        { "info" },
        { "snapshot", path("window.png") },
        { "snapshot", path("window-dark.png"), "--theme", "dark", "--scale", "2" },
    };
    for (const auto& arguments : commandes)
    {
        SCOPED_TRACE(arguments.joinIntoString(" "));
        const auto trace = dir().getChildFile("connections.trace");
        juce::StringArray command { "env", "-u", "DISPLAY", "strace", "-f", "-e", "trace=connect", "-o",
                                    trace.getFullPathName() };
        command.addArray(cliCommand(arguments));
        const auto run = runProcess(command, renderTimeoutMs);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const auto toX = xConnections(trace);
        EXPECT_TRUE(toX.isEmpty()) << toX.joinIntoString("\n");
    }
    EXPECT_EQ(juce::ImageFileFormat::loadFrom(dir().getChildFile("window.png")).getBounds(), juce::Rectangle<int>(980, 503));
    EXPECT_EQ(juce::ImageFileFormat::loadFrom(dir().getChildFile("window-dark.png")).getBounds(),
              juce::Rectangle<int>(1960, 1006));
}

TEST_F(NoWindow, WindowCommandsWithoutADisplaySayWhyAndEnd)
{
    writeNoise("in.wav", 2, 48000);
    const juce::StringArray commandes[] = {
        { "play", path("in.wav"), "--editor" },
        { "leader", "--window", "--seconds", "30" },
        { "accessibility" },
    };
    for (const auto& arguments : commandes)
    {
        SCOPED_TRACE(arguments.joinIntoString(" "));
        juce::StringArray command { "env", "-u", "DISPLAY" };
        command.addArray(cliCommand(arguments));
        const auto run = runProcess(command, renderTimeoutMs);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(run.output.contains("needs a display")) << run.output;
    }
}
