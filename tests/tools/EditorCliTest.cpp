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

// The screen area of the plug-in window, as play --editor reports it: "window at X Y size W H".
std::optional<juce::Rectangle<int>> windowArea(const juce::String& log)
{
    const auto line = log.fromFirstOccurrenceOf("window at ", false, false).upToFirstOccurrenceOf("\n", false, false);
    juce::StringArray fields;
    fields.addTokens(line, " ", "");
    if (fields.size() < 5 || fields[2] != "size")
        return std::nullopt;
    return juce::Rectangle<int>(fields[0].getIntValue(), fields[1].getIntValue(), fields[3].getIntValue(),
                                fields[4].getIntValue());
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
        play = std::make_unique<BackgroundProcess>(
            juce::StringArray { QUILLORA_CLI, "play", mix.getFullPathName(), "--editor", "--loop", "--track", "Drum bus" }, log,
            x->display());
        ASSERT_TRUE(play->started());
        ASSERT_TRUE(waitForText(log, "window at", windowTimeoutMs)) << play->output();
        const auto area = windowArea(play->output());
        ASSERT_TRUE(area.has_value()) << play->output();
        bounds = *area;
        window = bounds.getPosition();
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

// How a screen region differs from the same logical region of a picture drawn at scale 2:
// the mean difference per channel and the share of pixels off by more than `large` in a channel.
struct Difference
{
    double mean = 255.0;
    double outliers = 1.0;
};

Difference differenceAtScale2(const juce::Image& screen, juce::Point<int> window, const juce::Image& picture,
                              juce::Rectangle<int> region)
{
    constexpr int large = 16;
    const auto physical = region * 2;
    double total = 0.0;
    int outliers = 0;
    for (int y = physical.getY(); y < physical.getBottom(); ++y)
        for (int x = physical.getX(); x < physical.getRight(); ++x)
        {
            const auto a = screen.getPixelAt(window.x + x, window.y + y), b = picture.getPixelAt(x, y);
            const int dr = std::abs(a.getRed() - b.getRed()), dg = std::abs(a.getGreen() - b.getGreen()),
                      db = std::abs(a.getBlue() - b.getBlue());
            total += dr + dg + db;
            outliers += std::max({ dr, dg, db }) > large ? 1 : 0;
        }
    const double pixels = physical.getWidth() * physical.getHeight();
    return { total / (3.0 * pixels), outliers / pixels };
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

    struct Region
    {
        const char* name;
        juce::Rectangle<int> area;
    };
    const Region regions[] { { "meters", { 62, 124, 406, 113 } },
                             { "threshold knob", { 101, 284, 128, 118 } },
                             { "Auto button", { 778, 325, 144, 30 } } };
    constexpr double meanTolerance = 1.5;
    constexpr double outlierTolerance = 0.01;
    juce::Image screen;
    const auto matches = [&] {
        screen = x->screenshot();
        return std::all_of(std::begin(regions), std::end(regions), [&](const Region& r) {
            const auto d = differenceAtScale2(screen, window, doubled, r.area);
            return d.mean <= meanTolerance && d.outliers <= outlierTolerance;
        });
    };
    waitFor(matches, windowTimeoutMs);
    for (const auto& r : regions)
    {
        const auto d = differenceAtScale2(screen, window, doubled, r.area);
        EXPECT_LE(d.mean, meanTolerance) << r.name;
        EXPECT_LE(d.outliers, outlierTolerance) << r.name;
    }
}
