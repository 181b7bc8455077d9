// The plug-in's window in the strict host works as in a DAW: it paints as the
// snapshot, also after the host's window was 1 x 1, resized or hidden; a real
// drag and real keys reach the host's component handler as one gesture, the
// needles move with audio, and at rest it asks little of the host's run loop.
#include "tests/host/strict/StrictHostRun.h"
#include "tests/support/ScreenRegions.h"
#include "tests/support/WindowControls.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
constexpr int windowTimeoutMs = 60000;
constexpr int snapshotTimeoutMs = 60000;
constexpr const char* lightTheme = "Adwaita";
constexpr const char* darkTheme = "Adwaita-dark";

// The host's window, open until the test lets it close.
class StrictHostWindow
{
public:
    StrictHostWindow(const juce::StringArray& switches, const juce::String& theme = lightTheme,
                     Desktop desktop = Desktop::windowManager)
        : display(desktop, theme, "2400x1400x24")
    {
        if (! display.ready())
            return;
        auto command = switches;
        command.addArray({ "--hold-until", closeFile.getFullPathName() });
        host = display.startHost(command, log);
        // A host that died (an abort, an exception out of the plug-in) shows no window: no need to wait for one.
        waitUntil([&] { return output().contains("holding") || host->waitForExit(0).has_value(); }, windowTimeoutMs);
        if (! output().contains("holding"))
            return;
        const auto line = log.loadFileAsString().fromFirstOccurrenceOf("window 0x", false, false);
        juce::StringArray words;
        words.addTokens(line.upToFirstOccurrenceOf("\n", false, false), " ", "");
        // "ID at X Y size W H view W H"
        if (words.size() >= 6 && words[1] == "at" && words[4] == "size")
        {
            windowId = "0x" + words[0];
            position = juce::Point<int>(words[2].getIntValue(), words[3].getIntValue());
            size = juce::Point<int>(words[5].getIntValue(), words[6].getIntValue());
        }
    }

    bool open() const { return position.has_value(); }

    // Where the window is now: a window manager may place the host's window after it first shows.
    juce::Point<int> currentPosition() const
    {
        const auto info = display.x().windowInfo(windowId);
        return info ? info->area.getPosition() : *position;
    }
    juce::String output() const { return log.loadFileAsString(); }
    const XDisplay& x() const { return display.x(); }

    // Lets the host close the window and end; its exit status.
    std::optional<int> close()
    {
        constexpr int exitTimeoutMs = 60000;
        closeFile.create();
        return host != nullptr ? host->waitForExit(exitTimeoutMs) : std::nullopt;
    }

    juce::Image snapshot(const juce::String& theme, int scale) const
    {
        const auto out = display.file("snapshot.png");
        const auto run = runProcess({ QUILLORA_CLI, "snapshot", out.getFullPathName(), "--theme",
                                      theme == darkTheme ? "dark" : "light", "--scale", juce::String(scale) },
                                    snapshotTimeoutMs);
        return run.exitCode == 0 ? juce::ImageFileFormat::loadFrom(out) : juce::Image();
    }

    // The regions of the window on screen that do not look like `quillora snapshot`,
    // once they all do or the wait is over; empty when they all do.
    juce::StringArray regionsUnlikeTheSnapshot(const juce::String& theme, int scale) const
    {
        const auto picture = snapshot(theme, scale);
        if (! picture.isValid())
            return { "no snapshot" };
        juce::StringArray unlike;
        waitUntil([&] {
            unlike = regionsUnlike(x().screenshot(), currentPosition(), picture, scale);
            return unlike.isEmpty();
        }, windowTimeoutMs);
        return unlike;
    }

    // The edit lines the host printed from character `from` on.
    juce::StringArray edits(int from = 0) const
    {
        juce::StringArray lines, found;
        lines.addLines(output().substring(from));
        for (auto& line : lines)
            if (line.startsWith("edit "))
                found.add(line);
        return found;
    }

    std::optional<juce::Point<int>> position;
    juce::Point<int> size;
    juce::String windowId;

private:
    StrictHostDisplay display;
    juce::File log = display.file("host.log");
    juce::File closeFile = display.file("close");
    std::unique_ptr<BackgroundProcess> host;
};

// One gesture: begin, at least one perform, end, all for the same parameter.
::testing::AssertionResult isOneGesture(const juce::StringArray& edits)
{
    if (edits.size() < 3)
        return ::testing::AssertionFailure() << "too few edits: " << edits.joinIntoString(" / ");
    const auto id = edits[0].fromFirstOccurrenceOf("edit begin ", false, false);
    if (! edits[0].startsWith("edit begin ") || edits[edits.size() - 1] != "edit end " + id)
        return ::testing::AssertionFailure() << "not one gesture: " << edits.joinIntoString(" / ");
    for (int i = 1; i < edits.size() - 1; ++i)
        if (! edits[i].startsWith("edit perform " + id + " "))
            return ::testing::AssertionFailure() << "edit " << i << " is not a perform of " << id << ": "
                                                 << edits.joinIntoString(" / ");
    return ::testing::AssertionSuccess();
}

void expectClosesCleanly(StrictHostWindow& window)
{
    const auto status = window.close();
    EXPECT_EQ(status, std::optional<int>(0)) << window.output();
    EXPECT_FALSE(window.output().contains("FAULT")) << window.output();
}

struct Look
{
    const char* theme;
    int scale;
};

class StrictHostLook : public testing::TestWithParam<Look>
{
};

TEST_P(StrictHostLook, WindowPaintsAsTheSnapshot)
{
    const auto [theme, scale] = GetParam();
    StrictHostWindow window({ "--silence", "--scale", juce::String(scale), "--scale-when", "before" }, theme);
    ASSERT_TRUE(window.open()) << window.output();
    EXPECT_EQ(window.size, juce::Point<int>(980 * scale, 503 * scale)) << window.output();
    const auto unlike = window.regionsUnlikeTheSnapshot(theme, scale);
    EXPECT_TRUE(unlike.isEmpty()) << unlike.joinIntoString(", ");
    expectClosesCleanly(window);
}

INSTANTIATE_TEST_SUITE_P(StrictHost, StrictHostLook,
                         testing::Values(Look { lightTheme, 1 }, Look { darkTheme, 1 }, Look { lightTheme, 2 },
                                         Look { darkTheme, 2 }),
                         [](const testing::TestParamInfo<Look>& tested) {
                             return std::string(tested.param.theme == darkTheme ? "Dark" : "Light") + "Scale"
                                  + std::to_string(tested.param.scale);
                         });

// How real hosts embed and handle the view's window; each case ends with the
// parent back at the view's size.
struct Embedding
{
    const char* name;
    juce::StringArray switches;
    Desktop desktop;
};

// Smaller, larger, one pixel wide, high, or both (X has no size 0).
const juce::String forcedSizes = "490x251,1960x1006,1x1,1x503,980x1";
const juce::StringArray socketOf1x1 { "--parent-at-attach", "1x1", "--resize", "later", "--embed", "socket" };

const Embedding embeddings[] = {
    // Ardour's: a GTK socket, still 1 x 1 at attached(), keeps the plug-in's window at its own
    // size and grows to what getSize() said at its next layout.
    { "SocketOf1x1AtAttachedGrownLater", socketOf1x1, Desktop::windowManager },
    { "ParentOf1x1AtAttachedGrownWithOnSize", { "--parent-at-attach", "1x1", "--resize", "later", "--size-calls", "on-size" }, Desktop::bare },
    { "SocketResizedByTheHost", { "--embed", "socket", "--parent-sizes", forcedSizes }, Desktop::windowManager },
    { "ParentResizedWithOnSize", { "--size-calls", "on-size", "--parent-sizes", forcedSizes }, Desktop::bare },
    { "ParentResizedWithCheckSizeConstraint", { "--size-calls", "constraint", "--parent-sizes", forcedSizes }, Desktop::windowManager },
    { "Iconified", { "--hide", "iconify" }, Desktop::windowManager },
    { "Unmapped", { "--hide", "unmap" }, Desktop::bare },
    { "Unmapped", { "--hide", "unmap" }, Desktop::windowManager },
};

// The view's size after each size the host gave its window: "W H", one a step.
juce::StringArray viewSizesAfterEachStep(const juce::String& output)
{
    juce::StringArray sizes;
    for (const auto& line : juce::StringArray::fromLines(output))
        if (line.startsWith("parent "))
            sizes.add(line.fromFirstOccurrenceOf(" view ", false, false));
    return sizes;
}

class StrictHostEmbedding : public testing::TestWithParam<Embedding>
{
};

TEST_P(StrictHostEmbedding, WindowSurvivesKeepsItsSizeAndPaintsAsTheSnapshotOnceBack)
{
    const auto& embedding = GetParam();
    auto switches = juce::StringArray { "--silence" };
    switches.addArray(embedding.switches);
    StrictHostWindow window(switches, lightTheme, embedding.desktop);
    ASSERT_TRUE(window.open()) << window.output();
    EXPECT_EQ(window.size, juce::Point<int>(980, 503)) << window.output();
    EXPECT_TRUE(window.output().contains(" view 980 503\n")) << window.output();
    for (const auto& size : viewSizesAfterEachStep(window.output()))
        EXPECT_EQ(size, "980 503") << window.output();
    const auto unlike = window.regionsUnlikeTheSnapshot(lightTheme, 1);
    EXPECT_TRUE(unlike.isEmpty()) << unlike.joinIntoString(", ");
    expectClosesCleanly(window);
}

INSTANTIATE_TEST_SUITE_P(StrictHost, StrictHostEmbedding, testing::ValuesIn(embeddings),
                         [](const testing::TestParamInfo<Embedding>& tested) {
                             return std::string(tested.param.name)
                                  + (tested.param.desktop == Desktop::bare ? "Bare" : "WithWindowManager");
                         });

TEST(StrictHostWindow, DragOnTheThresholdKnobReachesTheComponentHandlerAsOneGesture)
{
    StrictHostWindow window({ "--silence" });
    ASSERT_TRUE(window.open()) << window.output();
    ASSERT_TRUE(window.x().drag(*window.position + thresholdKnobInWindow, { 0, -10 }, 6));
    EXPECT_TRUE(waitUntil([&] { return window.output().contains("edit end"); }, windowTimeoutMs)) << window.output();
    EXPECT_TRUE(isOneGesture(window.edits()));
    expectClosesCleanly(window);
}

TEST(StrictHostWindow, KeysOnTheFocusedKnobReachTheComponentHandlerAsOneGestureEach)
{
    StrictHostWindow window({ "--silence" });
    ASSERT_TRUE(window.open()) << window.output();
    const juce::Point<int> emptyHeader { 700, 20 };
    const auto header = *window.position + emptyHeader;
    ASSERT_FALSE(window.x().xdotool({ "mousemove", "--sync", juce::String(header.x), juce::String(header.y), "click", "1" }));
    ASSERT_FALSE(window.x().xdotool({ "key", "Tab" }));
    for (const auto* key : { "Up", "Page_Down", "End" })
    {
        const int from = window.output().length();
        ASSERT_FALSE(window.x().xdotool({ "key", key }));
        EXPECT_TRUE(waitUntil([&] { return window.edits(from).joinIntoString("\n").contains("edit end"); }, windowTimeoutMs))
            << key << " reached no host:\n" << window.output().substring(from);
        EXPECT_TRUE(isOneGesture(window.edits(from))) << key;
    }
    expectClosesCleanly(window);
}

TEST(StrictHostWindow, NeedlesLeaveTheirRestWhileAudioPlays)
{
    StrictHostWindow window({});
    ASSERT_TRUE(window.open()) << window.output();
    const auto atRest = window.snapshot(lightTheme, 1);
    ASSERT_TRUE(atRest.isValid());
    // A needle is a thin line: a few hundred pixels of the meters change where it leaves and where it goes.
    constexpr double movedShare = 0.002;
    Difference d;
    EXPECT_TRUE(waitUntil([&] {
        d = regionDifference(window.x().screenshot(), *window.position, atRest, metersRegion.area, 1);
        return d.outliers > movedShare;
    }, windowTimeoutMs)) << "the meters still look as at rest: mean " << d.mean << ", outliers " << d.outliers;
    expectClosesCleanly(window);
}

// Pixels of a colour within the window's area on the screen.
int pixelsOf(const juce::Image& screen, juce::Rectangle<int> area, juce::uint32 argb)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += screen.getPixelAt(x, y).getARGB() == argb ? 1 : 0;
    return count;
}

TEST(StrictHostWindow, TooltipShowsUnderThePointerOnAKnob)
{
    constexpr juce::uint32 tooltipOutline = 0xffc6c3d3u; // the light theme's
    constexpr int outlinePixels = 200;                   // the edge of even a one-word tip
    StrictHostWindow window({ "--silence" });
    ASSERT_TRUE(window.open()) << window.output();
    const juce::Rectangle<int> area(window.position->x, window.position->y, window.size.x, window.size.y);
    const juce::Point<int> emptyHeader { 700, 20 };
    const auto header = *window.position + emptyHeader;
    // A click on an empty part gives the window the foreground that JUCE's tooltips need.
    ASSERT_FALSE(window.x().xdotool({ "mousemove", "--sync", juce::String(header.x), juce::String(header.y), "click", "1" }));
    const auto before = pixelsOf(window.x().screenshot(), area, tooltipOutline);
    const auto knob = *window.position + thresholdKnobInWindow;
    ASSERT_FALSE(window.x().xdotool({ "mousemove", "--sync", juce::String(knob.x), juce::String(knob.y) }));
    EXPECT_TRUE(waitUntil([&] { return pixelsOf(window.x().screenshot(), area, tooltipOutline) >= before + outlinePixels; },
                          windowTimeoutMs))
        << "no tooltip outline appeared";
    expectClosesCleanly(window);
}

// At rest (silence, no input) the window's callbacks through the host's run
// loop come from its own timers only: a few dozen a second, never a busy loop.
TEST(StrictHostWindow, AtRestTheRunLoopCallsThePluginBoundedTimesASecond)
{
    constexpr double boundPerSecond = 200.0;
    StrictHostWindow window({ "--silence", "--measure-rest-ms", "5000" });
    ASSERT_TRUE(window.open()) << window.output();
    const auto line = window.output().fromFirstOccurrenceOf("callbacks-per-second ", false, false);
    ASSERT_TRUE(line.isNotEmpty()) << window.output();
    const auto perSecond = line.upToFirstOccurrenceOf("\n", false, false).getDoubleValue();
    RecordProperty("callbacksPerSecond", juce::String(perSecond, 1).toStdString());
    EXPECT_LT(perSecond, boundPerSecond);
    expectClosesCleanly(window);
}

} // namespace
