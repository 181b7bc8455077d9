// jalv, the LV2 reference host, on a JACK server of the test's own (the dummy
// backend, no sound card): the console host loads and runs the plug-in, and
// jalv.gtk3 embeds its window, where a real drag on the threshold knob
// reaches the host.
#include "tests/support/Lv2Home.h"
#include "tests/support/WindowControls.h"
#include "tests/support/XDisplay.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>

namespace
{
constexpr int startTimeoutMs = 30000;

// jackd on the dummy backend under a private server name; stopped by its destructor.
class DummyJack
{
public:
    explicit DummyJack(const juce::File& folder)
        : name("quillora-test-" + juce::String(getpid())),
          server({ "jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "48000", "-p", "512" },
                 folder.getChildFile("jackd.log"), {})
    {
    }

    bool ready() const
    {
        return server.started()
               && runProcess({ "jack_wait", "--wait", "--timeout", juce::String(startTimeoutMs / 1000), "--server", name },
                             startTimeoutMs + 5000)
                          .exitCode
                      == 0;
    }

    // A command run as a client of this server, with jalv's output line by line.
    juce::StringArray client(const juce::StringArray& command) const
    {
        juce::StringArray withServer { "env", "JACK_DEFAULT_SERVER=" + name, "NO_AT_BRIDGE=1", "stdbuf", "-oL", "-eL" };
        withServer.addArray(command);
        return withServer;
    }

    juce::String log() const { return server.output(); }

    const juce::String name;

private:
    BackgroundProcess server;
};

class Jalv : public testing::Test
{
protected:
    juce::TemporaryFile folder;
    Lv2Home home;
    std::unique_ptr<DummyJack> jack;

    void SetUp() override
    {
        ASSERT_TRUE(folder.getFile().createDirectory());
        ASSERT_TRUE(home.isReady());
        jack = std::make_unique<DummyJack>(folder.getFile());
        ASSERT_TRUE(jack->ready()) << "jackd did not start";
    }

    void TearDown() override
    {
        jack.reset();
        folder.getFile().deleteRecursively();
    }
};

// The absolute position of the plug-in's 980 × 503 window, embedded in the host's.
std::optional<juce::Point<int>> editorPosition(const XDisplay& x)
{
    const auto tree = x.run({ "xwininfo", "-root", "-tree" }, startTimeoutMs).output;
    const std::regex window(R"(980x503\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))");
    std::optional<juce::Point<int>> deepest;
    const auto text = tree.toStdString();
    for (std::sregex_iterator it(text.begin(), text.end(), window), end; it != end; ++it)
        deepest = juce::Point<int>(std::stoi((*it)[1]), std::stoi((*it)[2]));
    return deepest;
}

// The last threshold value that the plug-in sent the host, as jalv dumps it.
std::optional<float> lastThresholdSent(const juce::String& dump)
{
    const auto property = "<" + juce::String(quilloraLv2Uri) + ":threshold>";
    if (! dump.contains(property))
        return std::nullopt;
    return dump.fromLastOccurrenceOf(property, false, false)
        .fromFirstOccurrenceOf("patch:value \"", false, false)
        .upToFirstOccurrenceOf("\"", false, false)
        .getFloatValue();
}
} // namespace

TEST_F(Jalv, ConsoleHostLoadsAndRunsThePlugin)
{
    // jalv reads commands until its input ends; the plug-in runs meanwhile.
    const auto script = "(sleep 3; echo controls; sleep 1; echo quit) | jalv -d " + juce::String(quilloraLv2Uri);
    const auto run = runProcess(home.command(jack->client({ "sh", "-c", script })), startTimeoutMs * 2);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("Plugin:       " + juce::String(quilloraLv2Uri))) << run.output;
    EXPECT_TRUE(run.output.contains("Block length: 512 frames")) << run.output;
    EXPECT_TRUE(run.output.contains("a time:Position")) << "the host's audio cycle reached the plug-in\n" << run.output;
    for (const char* id : { "threshold", "ratio", "attack", "release", "makeUp", "mix", "scHpf" })
        EXPECT_TRUE(run.output.contains("quillora_" + juce::String(id) + " = ")) << id << "\n" << run.output;
}

TEST_F(Jalv, GtkHostEmbedsTheWindowAndADragOnThresholdReachesTheHost)
{
    XDisplay x;
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    const auto log = folder.getFile().getChildFile("jalv.log");
    BackgroundProcess jalv(home.command(jack->client({ "jalv.gtk3", "--dump", quilloraLv2Uri })), log, x.display());
    ASSERT_TRUE(jalv.started());
    // Found, and painted: a knob is not the colour of the window's corner.
    std::optional<juce::Point<int>> window;
    ASSERT_TRUE(waitUntil([&] {
        window = editorPosition(x);
        const auto screen = window ? x.screenshot() : juce::Image();
        return screen.isValid()
               && screen.getPixelAt(window->x + thresholdKnobInWindow.x, window->y + thresholdKnobInWindow.y)
                      != screen.getPixelAt(window->x + 3, window->y + 3);
    }, startTimeoutMs)) << jalv.output();
    EXPECT_FALSE(lastThresholdSent(jalv.output()).has_value()) << "nothing moved yet";

    ASSERT_TRUE(x.drag(*window + thresholdKnobInWindow, { 0, -10 }, 6));
    constexpr float expected = -10.0f + 60.0f / knobSweepPixels * 36.0f; // 60 pixels of 260 move a quarter of the range
    waitUntil([&] {
        const auto sent = lastThresholdSent(jalv.output());
        return sent && std::abs(*sent - expected) <= 1.0f;
    }, startTimeoutMs);
    const auto sent = lastThresholdSent(jalv.output());
    ASSERT_TRUE(sent.has_value()) << jalv.output() << "\njackd:\n" << jack->log();
    EXPECT_NEAR(*sent, expected, 1.0f) << jalv.output();
}
