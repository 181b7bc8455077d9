// jalv, the LV2 reference host, on a JACK server of the test's own (the dummy
// backend, no sound card): the console host loads and runs the plug-in, and
// jalv.gtk3 embeds its window, where a real drag on the threshold knob
// reaches the host's control port.
#include "tests/support/DummyJack.h"
#include "tests/support/ExpectedParameters.h"
#include "tests/support/HostedWindow.h"
#include "tests/support/Lv2Home.h"
#include "tests/support/PrintedChanges.h"
#include "tests/support/ScreenRegions.h"
#include "tests/support/WindowControls.h"
#include "tests/support/XDisplay.h"
#include "tools/audio/WavFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace
{
constexpr int startTimeoutMs = 30000;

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

// The threshold control port's value as jalv.gtk3 holds it, read from the
// state it saves (its ports' values among it) through File › Save, as a user
// saves one, into a new folder where jalv runs.
std::optional<float> hostThreshold(const XDisplay& x, const juce::File& jalvFolder, const juce::String& saveName)
{
    // jalv's menu bar is the strip above the embedded window; the menu's first item is Save. On a loaded
    // machine the menu may open after the keys meant for it: Escape closes what did open, and the menu is
    // asked again, until the dialog shows.
    constexpr int dialogMs = 10000;
    const auto window = editorPosition(x);
    if (! window)
        return std::nullopt;
    const auto menu = *window + juce::Point<int>(18, -12);
    juce::String dialog;
    bool again = false;
    const auto dialogOpens = [&] {
        juce::StringArray keys;
        if (std::exchange(again, true))
            keys.addArray({ "key", "Escape" });
        keys.addArray({ "mousemove", juce::String(menu.x), juce::String(menu.y), "click", "1", "sleep", "1", "key", "Down", "Return" });
        return ! x.xdotool(keys).has_value()
               && waitUntil([&] { return (dialog = x.shownWindow("^Save State$")).isNotEmpty(); }, dialogMs);
    };
    if (! waitUntil(dialogOpens, startTimeoutMs * 2) || x.xdotool({ "windowfocus", "--sync", dialog, "type", saveName }))
        return std::nullopt;
    // The typing may open a completion popup that takes the first Return:
    // Return again while the dialog is shown.
    const auto saved = jalvFolder.getChildFile(saveName).getChildFile("state.ttl");
    if (! waitUntil([&] {
            if (saved.loadFileAsString().contains("state:state"))
                return true;
            if (x.shownWindow("^Save State$").isNotEmpty())
                x.xdotool({ "windowfocus", "--sync", dialog, "key", "Return", "sleep", "0.5" });
            return false;
        }, startTimeoutMs))
        return std::nullopt;
    const auto state = saved.loadFileAsString();
    const juce::String port = "lv2:symbol \"threshold\" ;";
    if (! state.contains(port))
        return std::nullopt;
    return state.fromFirstOccurrenceOf(port, false, false).fromFirstOccurrenceOf("pset:value", false, false).getFloatValue();
}
} // namespace

TEST_F(Jalv, ConsoleHostLoadsAndRunsThePlugin)
{
    // jalv reads commands until its input ends; they are typed once the host's
    // audio cycle has reached the plug-in.
    const auto script = consoleScript({ "jalv", "-d", quilloraLv2Uri }, { { "a time:Position", "controls" }, { {}, "quit" } },
                                      startTimeoutMs);
    const auto run = runProcess(home.command(jack->client(script)), startTimeoutMs * 2);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("Plugin:       " + juce::String(quilloraLv2Uri))) << run.output;
    EXPECT_TRUE(run.output.contains("Block length: 512 frames")) << run.output;
    EXPECT_TRUE(run.output.contains("a time:Position")) << "the host's audio cycle reached the plug-in\n" << run.output;
    for (const auto& p : expectedParameters)
        EXPECT_TRUE(run.output.contains(juce::String(p.id) + " = " + juce::String(p.defaultValue, 6) + "\n")) << p.id << "\n" << run.output;
}

TEST_F(Jalv, GtkHostEmbedsTheWindowAndADragOnThresholdReachesTheHost)
{
    XDisplay x;
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    const auto log = folder.getFile().getChildFile("jalv.log");
    // It runs in the home, where its Save dialog opens.
    BackgroundProcess jalv(home.command(jack->client({ "env", "-C", home.home().getFullPathName(), "jalv.gtk3", quilloraLv2Uri })),
                           log, x.display());
    ASSERT_TRUE(jalv.started());
    // Found, and painted: a knob is not the colour of the window's corner.
    std::optional<juce::Point<int>> window;
    ASSERT_TRUE(waitUntil([&] {
        window = editorPosition(x);
        return window && editorPainted(x.screenshot(), *window);
    }, startTimeoutMs)) << jalv.output();
    EXPECT_EQ(hostThreshold(x, home.home(), "before-drag"), -10.0f) << "nothing moved yet\n" << jalv.output();

    ASSERT_TRUE(x.drag(*window + thresholdKnobInWindow, { 0, -10 }, 6));
    constexpr float expected = -10.0f + 60.0f / knobSweepPixels * 36.0f; // 60 pixels of 260 move a quarter of the range
    std::optional<float> seen;
    int saves = 0;
    waitUntil([&] {
        seen = hostThreshold(x, home.home(), "after-drag-" + juce::String(++saves));
        return seen && std::abs(*seen - expected) <= 1.0f;
    }, startTimeoutMs);
    ASSERT_TRUE(seen.has_value()) << jalv.output() << "\njackd:\n" << jack->log();
    EXPECT_NEAR(*seen, expected, 1.0f) << jalv.output();
}

// jalv.gtk3's window looks as the VST3's does; its Auto button reacts to a
// click and its meters to a tone from jack's metronome.
namespace
{
constexpr int autoTimeoutMs = 20000;

// Clicks the Auto button of the window at that screen position once the window shows that it takes the
// pointer: the button's face lightens under it, far beyond the few pixels that may change there otherwise.
// On a loaded machine a click that comes earlier can go by unseen, and a second one would stop a run
// that did start; so the pointer leaves and enters again while the face stays as it was, and the button
// is clicked once.
bool clickAutoOnceItHovers(const XDisplay& x, juce::Point<int> window)
{
    constexpr int hoverMs = 5000;
    const auto area = autoButtonRegion.area + window;
    const auto moveTo = [&x](juce::Point<int> at) {
        return ! x.xdotool({ "mousemove", "--sync", juce::String(at.x), juce::String(at.y) }).has_value();
    };
    const auto atRest = moveTo(window + emptyHeader) ? x.screenshot().getClippedImage(area) : juce::Image();
    const auto hovered = [&] { return ! looksAlike(regionDifference(x.screenshot(), area.getPosition(), atRest, atRest.getBounds(), 1)); };
    // xdotool's --sync waits for the pointer to move: it never goes where it already is.
    const auto entryShows = [&] {
        const bool shows = moveTo(area.getCentre()) && waitWatching(hovered, hoverMs);
        if (! shows)
            moveTo(window + emptyHeader);
        return shows;
    };
    const bool shown = atRest.isValid() && waitUntil(entryShows, startTimeoutMs);
    return shown && ! x.xdotool({ "click", "1" }).has_value();
}

// jalv.gtk3's window on a private X server, the plug-in's painted in it.
class JalvWindow : public Jalv
{
protected:
    std::unique_ptr<XDisplay> x;
    std::unique_ptr<BackgroundProcess> jalv;
    juce::Point<int> window;

    void SetUp() override
    {
        Jalv::SetUp();
        if (HasFatalFailure())
            return;
        // A screen just larger than jalv's window: each screenshot costs less, and the
        // plug-in, which shares the machine's two cores, keeps up with its audio.
        x = std::make_unique<XDisplay>(juce::String(), "1000x560x24");
        ASSERT_TRUE(x->ready()) << "Xvfb did not start";
        jalv = std::make_unique<BackgroundProcess>(home.command(jack->client({ "jalv.gtk3", quilloraLv2Uri })),
                                                   folder.getFile().getChildFile("jalv.log"), x->display());
        ASSERT_TRUE(jalv->started());
        // jalv may still move the plug-in's window by a pixel after it first paints: the
        // position is kept once two looks in a row find the painted window at the same place.
        std::optional<juce::Point<int>> found, before;
        ASSERT_TRUE(waitWatching([&] {
            before = std::exchange(found, editorPosition(*x));
            return found && found == before && editorPainted(x->screenshot(), *found);
        }, startTimeoutMs)) << jalv->output();
        window = *found;
    }

    void TearDown() override
    {
        jalv.reset();
        x.reset();
        Jalv::TearDown();
    }

    void clickAuto() const
    {
        ASSERT_TRUE(clickAutoOnceItHovers(*x, window)) << "the Auto button never showed the pointer over it\n" << jalv->output();
    }

    // The window as the screen shows it now.
    juce::Image windowPicture() const
    {
        constexpr int width = 980, height = 503;
        return x->screenshot().getClippedImage({ window.x, window.y, width, height });
    }

    bool looksLike(const juce::Image& picture, const WindowRegion& region) const
    {
        return looksAlike(regionDifference(x->screenshot(), window, picture, region.area, 1));
    }

    // jack's metronome playing a loud tone into the plug-in's two inputs: 0.9 s at full scale every second,
    // well above the threshold, so that the meters, which show the gain reduction, swing.
    std::unique_ptr<BackgroundProcess> playTone() const
    {
        auto tone = std::make_unique<BackgroundProcess>(
            jack->client({ "jack_metro", "-n", "tone", "-b", "60", "-f", "440", "-A", "1", "-D", "900" }),
            folder.getFile().getChildFile("tone.log"), juce::String());
        const auto connect = [this](const char* to) {
            return runProcess(jack->client({ "jack_connect", "tone:60_bpm", to }), startTimeoutMs).exitCode == 0;
        };
        const bool connected = waitWatching([&] { return connect("Quillora:audio_in_1"); }, startTimeoutMs) && connect("Quillora:audio_in_2");
        return connected ? std::move(tone) : nullptr;
    }
};

// The VST3's Auto button in `quillora play`'s window, clicked while silence plays.
juce::Image vst3AutoButtonClickedOnSilence(const juce::File& folder)
{
    XDisplay x;
    const auto silence = folder.getChildFile("silence.wav");
    juce::AudioBuffer<float> samples(2, 48000);
    samples.clear();
    juce::String error;
    if (! x.ready() || ! writeWav(silence, samples, 48000.0, error))
        return {};
    const auto log = folder.getChildFile("play.log");
    BackgroundProcess play({ QUILLORA_CLI, "play", silence.getFullPathName(), "--editor", "--loop" }, log, x.display());
    if (! waitUntil([&] { return windowArea(play.output()).has_value(); }, startTimeoutMs))
        return {};
    const auto area = windowArea(play.output());
    // The button's look at rest is read from the painted window.
    const auto knob = area->getPosition() + thresholdKnobInWindow;
    if (! waitWatching([&] { return x.screenshot().getPixelAt(knob.x, knob.y) != juce::Colours::black; }, startTimeoutMs)
        || ! clickAutoOnceItHovers(x, area->getPosition()))
        return {};
    // What the button shows once lit stays while nothing plays.
    const auto face = area->getPosition() + autoButtonFaceInWindow;
    if (! waitWatching([&] { return autoButtonLit(x.screenshot().getPixelAt(face.x, face.y)); }, startTimeoutMs))
        return {};
    juce::Thread::sleep(500);
    return x.screenshot().getClippedImage(*area);
}
} // namespace

TEST_F(JalvWindow, GtkHostShowsTheVst3sWindowAndItsAutoAsksForPlaybackOnSilenceAsTheVst3Does)
{
    const auto unlike = unlikeTheSnapshot(*x, window, folder.getFile(), startTimeoutMs);
    EXPECT_TRUE(unlike.isEmpty()) << "the window at rest differs from the snapshot: " << unlike.joinIntoString(", ") << "\n"
                                  << jalv->output();

    const auto vst3 = vst3AutoButtonClickedOnSilence(folder.getFile());
    ASSERT_TRUE(vst3.isValid()) << "the VST3's window did not start an Auto run";
    ASSERT_FALSE(looksLike(vst3, autoButtonRegion)) << "the button at rest already shows a run";
    ASSERT_NO_FATAL_FAILURE(clickAuto());
    EXPECT_TRUE(waitWatching([&] { return looksLike(vst3, autoButtonRegion); }, autoTimeoutMs))
        << "the button asks for playback as the VST3's does";
}

// As a user does: a click on Auto, which asks for playback, then the playback. The run counts the
// seconds down while the meters keep showing the reduction.
TEST_F(JalvWindow, GtkHostMetersMoveWithSignalWhileAnAutoRunListensToIt)
{
    const auto atRest = windowPicture();
    ASSERT_NO_FATAL_FAILURE(clickAuto());
    const auto face = window + autoButtonFaceInWindow;
    ASSERT_TRUE(waitWatching([&] { return autoButtonLit(x->screenshot().getPixelAt(face.x, face.y)); }, startTimeoutMs))
        << "the button lights: a run waits for sound";
    const auto waiting = windowPicture();

    const auto tone = playTone();
    ASSERT_NE(tone, nullptr) << "no tone reached the plug-in's inputs\njackd:\n" << jack->log();
    // A needle is thin: moved, it changes a few hundred of the region's 46 000 pixels.
    constexpr double movedNeedlesShare = 0.002;
    EXPECT_TRUE(waitWatching([&] {
        return regionDifference(x->screenshot(), window, atRest, metersRegion.area, 1).outliers > movedNeedlesShare;
    }, startTimeoutMs)) << "the needles moved";
    EXPECT_TRUE(waitWatching([&] { return ! looksLike(waiting, autoButtonRegion); }, autoTimeoutMs))
        << "the run counts the sound it hears";
}
