// The plug-in's window from the command line: snapshot without a display,
// play --editor in a real window on a private X server, driven by xdotool with
// the mouse and the keyboard, and what accessibility gives a screen reader.
#include "tests/support/HostedFormats.h"
#include "tests/support/PrintedChanges.h"
#include "tests/support/Processus.h"
#include "tests/support/ScreenRegions.h"
#include "tests/support/WindowControls.h"
#include "tests/support/XDisplay.h"
#include "tools/audio/DemoMix.h"
#include "tools/audio/WavFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <optional>

namespace
{
constexpr int timeoutMs = 60000;
constexpr int windowTimeoutMs = 30000;
constexpr int autoTimeoutMs = 120000; // six seconds of sound, then the analysis, on a loaded machine

class Snapshot : public testing::Test
{
protected:
    juce::TemporaryFile folder;

    void SetUp() override { ASSERT_TRUE(folder.getFile().createDirectory()); }
    void TearDown() override { folder.getFile().deleteRecursively(); }

    juce::Image snapshot(const juce::StringArray& options)
    {
        const auto out = folder.getFile().getChildFile("window.png");
        juce::StringArray command { QUILLORA_CLI, "snapshot", out.getFullPathName() };
        command.addArray(options);
        const auto run = runProcess(command, timeoutMs);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return juce::ImageFileFormat::loadFrom(out);
    }
};

// Pixels of the status line's right two thirds that differ from the window background.
int reportInk(const juce::Image& screen, juce::Point<int> window)
{
    const juce::Rectangle<int> status { 22, 413, 936, 20 };
    const auto background = screen.getPixelAt(window.x + 3, window.y + 3);
    int ink = 0;
    for (int y = status.getY(); y < status.getBottom(); ++y)
        for (int x = status.getX() + status.getWidth() / 3 + 16; x < status.getRight(); ++x)
            ink += screen.getPixelAt(window.x + x, window.y + y) != background ? 1 : 0;
    return ink;
}

class PlayEditor : public testing::Test
{
protected:
    juce::TemporaryFile folder;
    std::unique_ptr<XDisplay> x;
    std::unique_ptr<BackgroundProcess> play;
    juce::File log;
    juce::Rectangle<int> bounds; // the window's screen area as play reports it
    juce::Point<int> window;

    void SetUp() override { open(makeDemoMix(48000.0, 8.0)); }

    // Plays `sound` in a loop with the window open, on a fresh X server of that
    // screen size with those X resources.
    void open(const juce::AudioBuffer<float>& sound, const juce::String& screen = "1280x800x24",
              const juce::String& resources = {})
    {
        ASSERT_TRUE(folder.getFile().createDirectory());
        x = std::make_unique<XDisplay>(juce::String(), screen);
        ASSERT_TRUE(x->ready()) << "Xvfb did not start";
        if (resources.isNotEmpty())
        {
            ASSERT_TRUE(x->setResources(resources)) << "xrdb failed";
        }
        juce::String error;
        const auto mix = folder.getFile().getChildFile("mix.wav");
        ASSERT_TRUE(writeWav(mix, sound, 48000.0, error)) << error;
        log = folder.getFile().getChildFile("play.log");
        play = std::make_unique<BackgroundProcess>(playCommand(mix.getFullPathName()), log, x->display());
        ASSERT_TRUE(play->started());
        ASSERT_TRUE(waitUntil([this] { return windowArea(play->output()).has_value(); }, windowTimeoutMs)) << play->output();
        bounds = *windowArea(play->output());
        window = bounds.getPosition();
        // play reports the window when it asks for it to be shown; a loaded X
        // server may map it later, and a click before that goes to the desktop.
        ASSERT_TRUE(waitUntil([this] { return ! x->xdotool({ "search", "--onlyvisible", "--name", "^Quillora$" }).has_value(); },
                              windowTimeoutMs))
            << "the window never showed:\n" << play->output();
    }

    virtual juce::StringArray playCommand(const juce::String& mix) const
    {
        return { QUILLORA_CLI, "play", mix, "--editor", "--loop", "--track", "Drum bus" };
    }

    void TearDown() override
    {
        play.reset();
        x.reset();
        folder.getFile().deleteRecursively();
    }

    void xdotool(const juce::StringArray& arguments) const
    {
        const auto failure = x->xdotool(arguments);
        ASSERT_FALSE(failure.has_value()) << *failure;
    }

    // A key to the window that has the keyboard, as a user types it.
    void key(const juce::String& name) const { xdotool({ "key", name }); }

    // The control whose focus ring the screen shows, if any.
    std::optional<size_t> ringShown() const
    {
        const auto screen = x->screenshot();
        for (size_t i = 0; i < std::size(ringPixels); ++i)
            if (isAccent(screen.getPixelAt(window.x + ringPixels[i].x, window.y + ringPixels[i].y)))
                return i;
        return std::nullopt;
    }

    // Clicks an empty part of the window so that it takes the keyboard, then types a key that focuses a
    // control; which one shows its ring. A key that arrives before the click has given the window the
    // keyboard is lost, so it goes again while no ring shows.
    std::optional<size_t> focusFromTheWindow(const juce::String& keyName) const
    {
        constexpr int attempts = 3;
        constexpr int attemptMs = 5000;
        click(emptyHeader);
        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            key(keyName);
            if (waitUntil([this] { return ringShown().has_value(); }, attemptMs))
                return ringShown();
        }
        return std::nullopt;
    }

    void click(juce::Point<int> inWindow) const
    {
        const auto at = window + inWindow;
        xdotool({ "mousemove", "--sync", juce::String(at.x), juce::String(at.y) });
        xdotool({ "click", "1" });
    }
};

// A 192-dpi desktop: the window at twice its size, the needles at rest.
class PlayEditorHiDpi : public PlayEditor
{
protected:
    void SetUp() override
    {
        juce::AudioBuffer<float> silence(2, 48000);
        silence.clear();
        open(silence, "2200x1200x24", "Xft.dpi: 192\n");
    }
};

// The lines of gestures and of changes of one parameter, from a position in the log on.
juce::StringArray hostLines(const juce::String& log, const juce::String& id, int from = 0)
{
    juce::StringArray lines, kept;
    lines.addLines(log.substring(from));
    for (const auto& line : lines)
        if (line == "gesture begin " + id || line == "gesture end " + id || line.startsWith("param " + id + " = "))
            kept.add(line);
    return kept;
}
} // namespace

TEST_F(Snapshot, RendersTheWindowAtItsSizeInEitherTheme)
{
    const auto dark = snapshot({ "--theme", "dark" });
    ASSERT_EQ(dark.getBounds(), juce::Rectangle<int>(980, 503));
    EXPECT_EQ(dark.getPixelAt(3, 3).getARGB(), 0xff0b0b0cu);

    const auto light = snapshot({ "--theme", "light" });
    EXPECT_EQ(light.getPixelAt(3, 3).getARGB(), 0xfff4f3f8u);
    EXPECT_EQ(light.getPixelAt(850, 340), dark.getPixelAt(850, 340)) << "the Auto button does not follow the theme";

    const auto doubled = snapshot({ "--theme", "light", "--scale", "2" });
    ASSERT_EQ(doubled.getBounds(), juce::Rectangle<int>(1960, 1006));
    EXPECT_EQ(doubled.getPixelAt(6, 6).getARGB(), 0xfff4f3f8u);

    EXPECT_EQ(snapshot({}).getBounds(), juce::Rectangle<int>(980, 503)) << "the system's theme at scale 1 by default";
}

TEST_F(Snapshot, RejectsUnknownThemesAndScales)
{
    for (const auto& options : { juce::StringArray { "--theme", "grey" }, juce::StringArray { "--scale", "3" },
                                 juce::StringArray { "--size", "2" } })
    {
        juce::StringArray command { QUILLORA_CLI, "snapshot", folder.getFile().getChildFile("x.png").getFullPathName() };
        command.addArray(options);
        EXPECT_EQ(runProcess(command, timeoutMs).exitCode, 2) << options.joinIntoString(" ");
    }
    EXPECT_EQ(runProcess({ QUILLORA_CLI, "snapshot" }, timeoutMs).exitCode, 2);
}

TEST_F(PlayEditor, AutoClickSetsTheControlsAndReportsThenASecondClickRestores)
{
    EXPECT_EQ(reportInk(x->screenshot(), window), 0) << "no report before the Auto run";

    click(autoButtonInWindow);
    ASSERT_TRUE(waitUntil([this] { return ! printedValues(play->output(), "threshold").isEmpty(); }, autoTimeoutMs))
        << "the Auto setting changed nothing:\n" << play->output();
    // The rest of the seven values follow the threshold.
    EXPECT_TRUE(waitUntil([this] {
        const auto printed = play->output();
        return printed.contains("param ratio = ") || printed.contains("param attack = ") || printed.contains("param release = ");
    }, windowTimeoutMs)) << play->output();
    const auto afterAuto = play->output();
    EXPECT_TRUE(waitUntil([this] { return reportInk(x->screenshot(), window) > 100; }, windowTimeoutMs))
        << "the report appears on the status line";

    click(autoButtonInWindow);
    ASSERT_TRUE(waitUntil([&] { return ! printedValues(play->output(), "threshold", afterAuto.length()).isEmpty(); }, windowTimeoutMs))
        << play->output();
    const auto restored = printedValues(play->output(), "threshold", afterAuto.length());
    EXPECT_NE(restored[restored.size() - 1], lastPrintedValue(afterAuto, "threshold"))
        << "the second click puts the previous threshold back";

    play->signal(SIGINT);
    const auto status = play->waitForExit(windowTimeoutMs);
    ASSERT_TRUE(status.has_value()) << "play did not stop on Ctrl-C";
    EXPECT_EQ(*status, 0) << play->output();
    EXPECT_TRUE(play->output().contains("quillora: stopped"));
}

namespace
{
// The same window through each format that `quillora play` hosts, without a track name.
class PlayEditorFormats : public PlayEditor, public testing::WithParamInterface<HostedFormat>
{
protected:
    FormatHost host { GetParam() };

    juce::StringArray playCommand(const juce::String& mix) const override
    {
        return host.command({ "play", mix, "--editor", "--loop" });
    }

    bool printedLast(const char* id, const juce::String& text) const { return lastPrintedValue(play->output(), id) == text; }
};
} // namespace

// The window shows its faceplate on its own, before any input reaches the
// host: an LV2 window is embedded in two steps the host learns of from X
// events, which must not wait for the next mouse move.
TEST_P(PlayEditorFormats, TheWindowShowsItsFaceplateWithoutAnyInput)
{
    ASSERT_TRUE(host.isReady());
    const auto knob = window + thresholdKnobInWindow;
    EXPECT_TRUE(waitUntil([&] { return x->screenshot().getPixelAt(knob.x, knob.y) != juce::Colours::black; }, windowTimeoutMs))
        << "the window stays black:\n" << play->output();
}

// LV2 gives a plug-in no track name, so its Auto always takes the bus / master profile.
TEST_P(PlayEditorFormats, AutoWithoutATrackNameTakesTheBusProfileAndASecondClickRestoresTheSettings)
{
    ASSERT_TRUE(host.isReady());
    // In JUCE's LV2 hosting the first click into the plug-in's window only gives it the keyboard, and
    // on a loaded machine a click soon after it could go by: the Auto button is clicked once a key has
    // shown that the window takes input.
    ASSERT_TRUE(focusFromTheWindow("Tab").has_value()) << "the window never took the keyboard:\n" << play->output();
    click(autoButtonInWindow);
    ASSERT_TRUE(waitUntil([this] { return printedLast("ratio", "2:1") && printedLast("attack", "30 ms"); }, autoTimeoutMs))
        << "the bus / master profile sets ratio 2:1 and attack 30 ms:\n" << play->output();
    const auto afterAuto = play->output();
    EXPECT_NE(lastPrintedValue(afterAuto, "threshold"), "") << afterAuto;
    EXPECT_NE(lastPrintedValue(afterAuto, "makeUp"), "") << afterAuto;

    click(autoButtonInWindow);
    EXPECT_TRUE(waitUntil([this] { return printedLast("ratio", "4:1") && printedLast("attack", "10 ms"); }, windowTimeoutMs))
        << play->output().substring(afterAuto.length());
    EXPECT_EQ(lastPrintedValue(play->output(), "threshold").getFloatValue(), -10.0f) << play->output();
    EXPECT_EQ(lastPrintedValue(play->output(), "makeUp").getFloatValue(), 0.0f) << play->output();
}

INSTANTIATE_TEST_SUITE_P(Formats, PlayEditorFormats, testing::ValuesIn(hostedFormats()), hostedFormatName);

TEST_F(PlayEditor, DraggingTheThresholdKnobUpRaisesTheThreshold)
{
    ASSERT_TRUE(x->drag(window + thresholdKnobInWindow, { 0, -10 }, 6));
    constexpr float expected = -10.0f + 60.0f / knobSweepPixels * 36.0f; // 60 pixels of 260 move a quarter of the range
    const auto lastThreshold = [this]() -> std::optional<float> {
        const auto text = lastPrintedValue(play->output(), "threshold");
        if (text.isEmpty())
            return std::nullopt;
        return text.getFloatValue();
    };
    // A slow build prints the drag's later steps some time after its first.
    waitUntil([&] {
        const auto value = lastThreshold();
        return value && std::abs(*value - expected) <= 1.0f;
    }, windowTimeoutMs);
    const auto last = lastThreshold();
    ASSERT_TRUE(last.has_value()) << play->output();
    EXPECT_NEAR(*last, expected, 1.0f) << play->output();
}

TEST_F(PlayEditor, ClosingTheWindowEndsPlayCleanly)
{
    constexpr int titleBarHeight = 26;
    // A click goes again only while the window still shows: on a loaded
    // machine one has now and then gone by. Once the window is gone, play's
    // teardown takes what time it needs.
    constexpr int clicks = 3;
    constexpr int clickTimeoutMs = 10000;
    const auto windowShown = [this] { return ! x->xdotool({ "search", "--onlyvisible", "--name", "^Quillora$" }).has_value(); };
    bool gone = false;
    for (int i = 0; i < clicks && ! gone; ++i)
    {
        click({ 980 - titleBarHeight / 2, -titleBarHeight / 2 });
        gone = waitUntil([&] { return ! windowShown(); }, clickTimeoutMs);
    }
    ASSERT_TRUE(gone) << "the close button never closed the window:\n" << play->output();
    const auto status = play->waitForExit(timeoutMs);
    ASSERT_TRUE(status.has_value()) << "play did not end with its window:\n" << play->output();
    EXPECT_EQ(*status, 0) << play->output();
    EXPECT_TRUE(play->output().contains("quillora: window closed")) << play->output();
}

TEST_F(PlayEditorHiDpi, At192DpiTheWindowOpensAtTwiceItsSizeAndLooksLikeTheDoubledSnapshot)
{
    EXPECT_EQ(bounds.getWidth(), 1960);
    EXPECT_EQ(bounds.getHeight(), 1006);

    const auto out = folder.getFile().getChildFile("doubled.png");
    const auto run = runProcess({ "env", "DISPLAY=" + x->display(), QUILLORA_CLI, "snapshot", out.getFullPathName(), "--scale", "2" },
                                timeoutMs);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto doubled = juce::ImageFileFormat::loadFrom(out);
    ASSERT_EQ(doubled.getBounds(), juce::Rectangle<int>(1960, 1006));

    juce::StringArray unlike;
    waitUntil([&] {
        unlike = regionsUnlike(x->screenshot(), window, doubled, 2);
        return unlike.isEmpty();
    }, windowTimeoutMs);
    EXPECT_TRUE(unlike.isEmpty()) << unlike.joinIntoString(", ");
}

TEST_F(PlayEditor, TabReachesEachControlInOrderAndOnlyThatOneShowsTheRing)
{
    EXPECT_FALSE(ringShown().has_value()) << "no ring before the keyboard is used";
    ASSERT_EQ(focusFromTheWindow("Tab"), std::optional<size_t>(0)) << "the first Tab reaches the first knob";

    for (size_t i = 1; i < std::size(ringPixels); ++i)
    {
        key("Tab");
        const auto ring = window + ringPixels[i];
        ASSERT_TRUE(waitUntil([&] { return isAccent(x->screenshot().getPixelAt(ring.x, ring.y)); }, windowTimeoutMs))
            << "Tab number " << i + 1 << " shows no ring at " << ringPixels[i].toString();
        const auto screen = x->screenshot();
        for (size_t j = 0; j < std::size(ringPixels); ++j)
        {
            if (j == i)
                continue;
            EXPECT_FALSE(isAccent(screen.getPixelAt(window.x + ringPixels[j].x, window.y + ringPixels[j].y)))
                << "Tab number " << i + 1 << " also rings control " << j + 1;
        }
    }
}

TEST_F(PlayEditor, KeysOnTheThresholdKnobReachTheHostAsOneGestureEach)
{
    ASSERT_EQ(focusFromTheWindow("Tab"), std::optional<size_t>(0));

    struct Case
    {
        const char* key;
        float threshold;
    };
    const Case cases[] = { { "Up", -9.9f },     { "Right", -9.8f },   { "Page_Up", -8.8f }, { "Down", -8.9f },
                           { "Left", -9.0f },   { "Page_Down", -10.0f }, { "Home", -30.0f }, { "End", 6.0f },
                           { "Delete", -10.0f }, { "End", 6.0f },     { "BackSpace", -10.0f } };
    for (const auto& c : cases)
    {
        const int from = play->output().length();
        key(c.key);
        ASSERT_TRUE(waitUntil([&] { return hostLines(play->output(), "threshold", from).contains("gesture end threshold"); },
                            windowTimeoutMs))
            << c.key << " reached no host:\n" << play->output().substring(from);
        juce::Thread::sleep(200); // anything more that the key would send
        const auto lines = hostLines(play->output(), "threshold", from);
        ASSERT_EQ(lines.size(), 3) << c.key << ": " << lines.joinIntoString(" / ");
        EXPECT_EQ(lines[0], "gesture begin threshold") << c.key;
        EXPECT_NEAR(lines[1].fromFirstOccurrenceOf(" = ", false, false).getFloatValue(), c.threshold, 1e-3f) << c.key;
        EXPECT_EQ(lines[2], "gesture end threshold") << c.key;
    }
}

TEST_F(PlayEditor, SpaceOnTheAutoButtonStartsARun)
{
    const auto face = window + autoButtonFaceInWindow;
    EXPECT_FALSE(autoButtonLit(x->screenshot().getPixelAt(face.x, face.y)));
    ASSERT_EQ(focusFromTheWindow("shift+Tab"), std::optional<size_t>(std::size(ringPixels) - 1))
        << "Shift+Tab from the window reaches the Auto button";
    key("space");
    EXPECT_TRUE(waitUntil([&] { return autoButtonLit(x->screenshot().getPixelAt(face.x, face.y)); }, windowTimeoutMs))
        << "the button lights: a run listens";
}

namespace
{
class AccessibilityCli : public testing::Test
{
protected:
    XDisplay x;

    // The command's standard output as lines; stderr carries only diagnostics.
    juce::StringArray run(const juce::StringArray& options, int expectedStatus = 0)
    {
        juce::StringArray command { "env", "DISPLAY=" + x.display(), QUILLORA_CLI, "accessibility" };
        command.addArray(options);
        const auto result = runProcess(command, timeoutMs, false);
        EXPECT_EQ(result.exitCode, expectedStatus) << result.output;
        juce::StringArray lines;
        lines.addLines(result.output.trimEnd());
        return lines;
    }
};

juce::String field(const juce::String& line, int index)
{
    juce::StringArray fields;
    fields.addTokens(line, "|", "");
    return fields[index].trim();
}
} // namespace

TEST_F(AccessibilityCli, ListsTheKnobsTheAutoButtonAndTheStatusLineAsAScreenReaderMeetsThem)
{
    ASSERT_TRUE(x.ready());
    const auto lines = run({});
    const char* expected[] = {
        "slider | Threshold | \xe2\x88\x92" "10,0 dB | -30 .. 6 step 0.1 |  | Threshold : le seuil.",
        "slider | Ratio | 4:1 | 0 .. 2 step 1 |  | Ratio : la force.",
        "slider | Attack | 10 ms | 0 .. 5 step 1 |  | Attack : le temps",
        "slider | Release | Auto | 0 .. 4 step 1 |  | Release : le temps de retour.",
        "slider | Make-Up | 0,0 dB | 0 .. 20 step 0.1 |  | Make-Up : remonte",
        "slider | Mix | 100 % | 0 .. 100 step 1 |  | Mix : compression",
        "slider | SC HPF | Off | 0 .. 3 step 1 |  | SC HPF : Quillora",
        "button | AUTO |  |  | press | Auto : lance la lecture et clique.",
        "text | R\xc3\xa9" "duction 0 dB \xc2\xb7 aucune latence |  |  |  | ",
        "native elements: 0",
    };
    ASSERT_EQ(lines.size(), static_cast<int>(std::size(expected))) << lines.joinIntoString("\n");
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(juce::String::fromUTF8(expected[i]))) << lines[i];
}

TEST_F(AccessibilityCli, ValuesSetAsAScreenReaderIsOneGestureEachOnAStepAndPressStartsAuto)
{
    ASSERT_TRUE(x.ready());
    const auto lines = run({ "--set", "threshold=-20", "--value", "mix=33.3", "--value", "ratio=1.6", "--press" });
    const juce::StringArray host { "gesture begin mix", "param mix = 33", "gesture end mix",
                                   "gesture begin ratio", "param ratio = 10:1", "gesture end ratio" };
    juce::StringArray reported;
    for (const auto& line : lines)
        if (line.startsWith("gesture ") || line.startsWith("param "))
            reported.add(line);
    EXPECT_EQ(reported, host) << "the host's own change is not reported back; each value is one gesture";

    const auto control = [&lines](const juce::String& title) {
        for (const auto& line : lines)
            if (field(line, 1) == title)
                return line;
        return juce::String();
    };
    EXPECT_EQ(field(control("Threshold"), 2), juce::String::fromUTF8("\xe2\x88\x92" "20,0 dB")) << "the host's change reads";
    EXPECT_EQ(field(control("Mix"), 2), "33 %");
    EXPECT_EQ(field(control("Ratio"), 2), "10:1");
    EXPECT_EQ(field(control(juce::String::fromUTF8("LANCE LA LECTURE\xe2\x80\xa6")), 0), "button") << "the press started a run";
}

TEST_F(AccessibilityCli, RefusesBadValuesAndNeedsADisplay)
{
    ASSERT_TRUE(x.ready());
    for (const auto& options : { juce::StringArray { "--value", "mix=abc" }, juce::StringArray { "--value", "nothing=3" },
                                 juce::StringArray { "--value", "mix=inf" }, juce::StringArray { "--set", "mix=lots" },
                                 juce::StringArray { "file.wav" } })
        run(options, 2);
    // A display number that no X server on this machine serves.
    int unused = 900;
    while (juce::File("/tmp/.X11-unix/X" + juce::String(unused)).exists() || juce::File("/tmp/.X" + juce::String(unused) + "-lock").exists())
        ++unused;
    const auto bare = runProcess({ "env", "DISPLAY=:" + juce::String(unused), QUILLORA_CLI, "accessibility" }, timeoutMs);
    EXPECT_EQ(bare.exitCode, 1) << bare.output;
    EXPECT_TRUE(bare.output.contains("needs a display")) << bare.output;
}
