// The plug-in's window from the command line: snapshot without a display,
// and play --editor in a real window on a private X server, driven by xdotool.
#include "tests/support/Processus.h"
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
constexpr int autoTimeoutMs = 40000; // six seconds of sound, then the analysis, on a loaded machine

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

// The screen position of the plug-in window, as play --editor reports it.
std::optional<juce::Point<int>> windowPosition(const juce::String& log)
{
    const auto line = log.fromFirstOccurrenceOf("window at ", false, false).upToFirstOccurrenceOf("\n", false, false);
    juce::StringArray fields;
    fields.addTokens(line, " ", "");
    if (fields.size() < 2)
        return std::nullopt;
    return juce::Point<int>(fields[0].getIntValue(), fields[1].getIntValue());
}

// The "param threshold = TEXT" values printed after a position in the log.
juce::StringArray thresholdTexts(const juce::String& log, int from = 0)
{
    juce::StringArray lines, texts;
    lines.addLines(log.substring(from));
    for (const auto& line : lines)
        if (line.startsWith("param threshold = "))
            texts.add(line.fromFirstOccurrenceOf(" = ", false, false));
    return texts;
}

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
    juce::Point<int> window;

    void SetUp() override
    {
        ASSERT_TRUE(folder.getFile().createDirectory());
        x = std::make_unique<XDisplay>();
        ASSERT_TRUE(x->ready()) << "Xvfb did not start";
        juce::String error;
        const auto mix = folder.getFile().getChildFile("mix.wav");
        ASSERT_TRUE(writeWav(mix, makeDemoMix(48000.0, 8.0), 48000.0, error)) << error;
        log = folder.getFile().getChildFile("play.log");
        play = std::make_unique<BackgroundProcess>(
            juce::StringArray { QUILLORA_CLI, "play", mix.getFullPathName(), "--editor", "--loop", "--track", "Drum bus" }, log,
            x->display());
        ASSERT_TRUE(play->started());
        ASSERT_TRUE(waitForText(log, "window at", windowTimeoutMs)) << play->output();
        const auto position = windowPosition(play->output());
        ASSERT_TRUE(position.has_value()) << play->output();
        window = *position;
    }

    void TearDown() override
    {
        play.reset();
        x.reset();
        folder.getFile().deleteRecursively();
    }

    void click(juce::Point<int> inWindow) const
    {
        const auto at = window + inWindow;
        ASSERT_TRUE(x->xdotool({ "mousemove", "--sync", juce::String(at.x), juce::String(at.y) }));
        ASSERT_TRUE(x->xdotool({ "click", "1" }));
    }
};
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
    ASSERT_TRUE(waitUntil([this] { return ! thresholdTexts(play->output()).isEmpty(); }, autoTimeoutMs))
        << "the Auto setting changed nothing:\n" << play->output();
    juce::Thread::sleep(500); // the rest of the seven values
    const auto afterAuto = play->output();
    EXPECT_TRUE(afterAuto.contains("param ratio = ") || afterAuto.contains("param attack = ")
                || afterAuto.contains("param release = "))
        << afterAuto;
    EXPECT_TRUE(waitUntil([this] { return reportInk(x->screenshot(), window) > 100; }, windowTimeoutMs))
        << "the report appears on the status line";

    click(autoButtonInWindow);
    ASSERT_TRUE(waitUntil([&] { return ! thresholdTexts(play->output(), afterAuto.length()).isEmpty(); }, windowTimeoutMs))
        << play->output();
    const auto restored = thresholdTexts(play->output(), afterAuto.length());
    EXPECT_NE(restored[restored.size() - 1], thresholdTexts(afterAuto)[thresholdTexts(afterAuto).size() - 1])
        << "the second click puts the previous threshold back";

    play->signal(SIGINT);
    const auto status = play->waitForExit(windowTimeoutMs);
    ASSERT_TRUE(status.has_value()) << "play did not stop on Ctrl-C";
    EXPECT_EQ(*status, 0) << play->output();
    EXPECT_TRUE(play->output().contains("quillora: stopped"));
}

TEST_F(PlayEditor, DraggingTheThresholdKnobUpRaisesTheThreshold)
{
    ASSERT_TRUE(x->drag(window + thresholdKnobInWindow, { 0, -10 }, 6));
    constexpr float expected = -10.0f + 60.0f / knobSweepPixels * 36.0f; // 60 pixels of 260 move a quarter of the range
    const auto lastThreshold = [this]() -> std::optional<float> {
        const auto texts = thresholdTexts(play->output());
        if (texts.isEmpty())
            return std::nullopt;
        return texts[texts.size() - 1].getFloatValue();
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
    click({ 980 - titleBarHeight / 2, -titleBarHeight / 2 });
    const auto status = play->waitForExit(windowTimeoutMs);
    ASSERT_TRUE(status.has_value()) << "play did not end with its window:\n" << play->output();
    EXPECT_EQ(*status, 0) << play->output();
    EXPECT_TRUE(play->output().contains("quillora: window closed")) << play->output();
}
