// The cross-built Windows plug-in and CLI, run under Wine, against the Linux
// build: same identity, same sound, same saved state, and the same link; and
// its window in real use, as on Linux.
#include "tests/editor/RessourcesX.h"
#include "tests/support/Attente.h"
#include "tests/support/Buffers.h"
#include "tests/support/DrawingCounter.h"
#include "tests/support/HostedWindow.h"
#include "tests/support/PrintedChanges.h"
#include "tests/support/Processus.h"
#include "tests/support/ScreenRegions.h"
#include "tests/support/WindowControls.h"
#include "tests/support/Vst3State.h"
#include "tests/support/XDisplay.h"
#include "reseau/Membre.h"
#include "tools/audio/DemoMix.h"
#include "tools/audio/WavFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

namespace
{
constexpr int timeoutMs = 120000;

// Wine's own diagnostics go to stderr; a caller comparing output takes stdout only.
ProcessRun windowsCli(juce::StringArray arguments, bool withStderr = true, const char* bundle = QUILLORA_WINDOWS_BUNDLE)
{
    juce::StringArray command { QUILLORA_WINE, QUILLORA_WINDOWS_CLI };
    command.addArray(arguments);
    command.addArray({ "--plugin", bundle });
    auto run = runProcess(command, timeoutMs, withStderr);
    run.output = run.output.replace("\r\n", "\n");
    return run;
}

ProcessRun linuxCli(juce::StringArray arguments)
{
    arguments.insert(0, QUILLORA_CLI);
    return runProcess(arguments, timeoutMs);
}

class WindowsBuild : public testing::Test
{
protected:
    juce::TemporaryFile folder;

    void SetUp() override
    {
        ASSERT_TRUE(juce::File(QUILLORA_WINDOWS_DLL).existsAsFile()) << "build it with make windows";
        // The prefix the test set-up made; Wine's own diagnostics off.
        setenv("WINEPREFIX", QUILLORA_WINE_PREFIX, 1);
        setenv("WINEDEBUG", "-all", 1);
        ASSERT_TRUE(dir().createDirectory());
        juce::String error;
        ASSERT_TRUE(writeWav(dir().getChildFile("in.wav"), makeDemoMix(48000.0, 4.0), 48000.0, error)) << error;
    }
    // Each case ends its Wine session: a desktop process left from a case run
    // without a display would serve the next case's windows none.
    void TearDown() override
    {
        runProcess({ QUILLORA_WINESERVER, "-k" }, timeoutMs);
        dir().deleteRecursively();
    }

    juce::File dir() const { return folder.getFile(); }
    juce::String path(const char* name) const { return dir().getChildFile(name).getFullPathName(); }

    juce::AudioBuffer<float> read(const char* name) const { return readWavSamples(dir().getChildFile(name)); }
};

juce::MemoryBlock utf16(const juce::String& text)
{
    juce::MemoryBlock block;
    for (auto c : text)
    {
        const char bytes[2] = { static_cast<char>(c & 0xff), static_cast<char>((c >> 8) & 0xff) };
        block.append(bytes, 2);
    }
    return block;
}

// A string of a version resource: the key in UTF-16, its terminator, padding
// to a 32-bit boundary (none or two bytes), then the value and its terminator.
bool hasVersionString(const juce::MemoryBlock& binary, const juce::String& key, const juce::String& value)
{
    const char zero[4] = {};
    for (int padding : { 0, 2 })
    {
        juce::MemoryBlock pattern = utf16(key);
        pattern.append(zero, 2 + static_cast<size_t>(padding));
        pattern.append(utf16(value).getData(), utf16(value).getSize());
        pattern.append(zero, 2);
        const auto* begin = static_cast<const char*>(binary.getData());
        const auto* end = begin + binary.getSize();
        const auto* p = static_cast<const char*>(pattern.getData());
        if (std::search(begin, end, p, p + pattern.getSize()) != end)
            return true;
    }
    return false;
}
} // namespace

TEST_F(WindowsBuild, InfoShowsTheSameIdentityParametersAndLayoutsAsLinux)
{
    const auto windows = windowsCli({ "info", "--json" }, false);
    ASSERT_EQ(windows.exitCode, 0) << windows.output;
    const auto linux = runProcess({ QUILLORA_CLI, "info", "--json" }, timeoutMs, false);
    ASSERT_EQ(linux.exitCode, 0) << linux.output;
    EXPECT_EQ(windows.output, linux.output);
}

TEST_F(WindowsBuild, RenderMatchesLinuxAndIsBitExactAtMixZero)
{
    const juce::StringArray settings { "--block", "300", "--set", "threshold=-24", "--set", "scHpf=90 Hz", "--set", "makeUp=3",
                                       "--at", "60000:ratio=10:1", "--at", "120000:release=0.1 s" };
    auto windowsArguments = juce::StringArray { "render", path("in.wav"), path("win.wav") };
    windowsArguments.addArray(settings);
    auto linuxArguments = juce::StringArray { "render", path("in.wav"), path("linux.wav") };
    linuxArguments.addArray(settings);
    ASSERT_EQ(windowsCli(windowsArguments).exitCode, 0);
    ASSERT_EQ(linuxCli(linuxArguments).exitCode, 0);
    EXPECT_LE(largestDifference(read("win.wav"), read("linux.wav")), 1e-5f);

    ASSERT_EQ(windowsCli({ "render", path("in.wav"), path("dry.wav"), "--set", "mix=0", "--set", "makeUp=20" }).exitCode, 0);
    EXPECT_EQ(largestDifference(read("dry.wav"), read("in.wav")), 0.0f);
}

TEST_F(WindowsBuild, SavedStatesCrossBetweenTheTwoBuilds)
{
    const juce::StringArray settings { "--set", "threshold=-18.5", "--set", "ratio=2:1", "--set", "attack=3 ms", "--set", "mix=70" };
    auto windowsArguments = juce::StringArray { "render", path("in.wav"), path("win.wav"), "--state-out", path("win.state") };
    windowsArguments.addArray(settings);
    auto linuxArguments = juce::StringArray { "render", path("in.wav"), path("linux.wav"), "--state-out", path("linux.state") };
    linuxArguments.addArray(settings);
    ASSERT_EQ(windowsCli(windowsArguments).exitCode, 0);
    ASSERT_EQ(linuxCli(linuxArguments).exitCode, 0);

    juce::MemoryBlock windowsState, linuxState;
    dir().getChildFile("win.state").loadFileAsData(windowsState);
    dir().getChildFile("linux.state").loadFileAsData(linuxState);
    EXPECT_EQ(windowsState, linuxState) << "same bytes for the same settings";

    ASSERT_EQ(linuxCli({ "render", path("in.wav"), path("linux-from-win.wav"), "--state-in", path("win.state") }).exitCode, 0);
    ASSERT_EQ(windowsCli({ "render", path("in.wav"), path("win-from-linux.wav"), "--state-in", path("linux.state") }).exitCode, 0);
    EXPECT_EQ(largestDifference(read("linux-from-win.wav"), read("linux.wav")), 0.0f);
    EXPECT_LE(largestDifference(read("win-from-linux.wav"), read("linux.wav")), 1e-5f);
}

// The state fuzz target's committed seeds and a 100 000-level nesting, each
// loaded by the Windows plug-in through its VST3 interface (where the message
// thread has a 1 MB stack): no crash, and audio comes out.
TEST_F(WindowsBuild, DamagedStatesFromTheFuzzCorpusLoadWithoutACrash)
{
    const juce::File corpus(QUILLORA_STATE_CORPUS);
    juce::MemoryBlock saved;
    ASSERT_TRUE(corpus.getChildFile("saved-state").loadFileAsData(saved));
    std::vector<std::pair<juce::String, juce::MemoryBlock>> chunks { { "nested-100000", vst3state::withNesting(saved, 100000) } };
    for (const auto& file : corpus.findChildFiles(juce::File::findFiles, false))
    {
        juce::MemoryBlock chunk;
        ASSERT_TRUE(file.loadFileAsData(chunk));
        chunks.emplace_back(file.getFileName(), chunk);
    }

    constexpr double shortSeconds = 0.25;
    juce::String error;
    ASSERT_TRUE(writeWav(dir().getChildFile("short.wav"), makeDemoMix(48000.0, shortSeconds), 48000.0, error)) << error;
    for (const auto& [name, chunk] : chunks)
    {
        SCOPED_TRACE(name);
        const auto state = vst3state::hostStateFor(chunk);
        ASSERT_TRUE(dir().getChildFile("damaged.state").replaceWithData(state.getData(), state.getSize()));
        dir().getChildFile("out.wav").deleteFile();
        const auto run = windowsCli({ "render", path("short.wav"), path("out.wav"), "--state-in", path("damaged.state") });
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto out = read("out.wav");
        EXPECT_GT(out.getMagnitude(0, out.getNumSamples()), 0.0f);
    }
}

TEST_F(WindowsBuild, AWindowsMemberJoinsALinuxLeader)
{
    // The leader listens for as long as Wine takes to start and play.
    const auto table = dir().getChildFile("leader.log");
    BackgroundProcess leader({ QUILLORA_CLI, "leader", "--json" }, table, {});
    ASSERT_TRUE(leader.started());
    const auto player = windowsCli({ "play", path("in.wav"), "--loop", "--seconds", "5", "--track", "Piste Windows" });
    EXPECT_EQ(player.exitCode, 0) << player.output;
    EXPECT_TRUE(waitForText(table, R"("plugin": "Quillora", "role": "plugin", "piste": "Piste Windows")", timeoutMs))
        << table.loadFileAsString();
    // One table a line: the Windows member's row, once with a reduction.
    const auto metersShown = [&] {
        for (const auto& line : juce::StringArray::fromLines(table.loadFileAsString()))
            if (const auto parsed = juce::JSON::parse(line); const auto* rows = parsed["membres"].getArray())
                for (const auto& row : *rows)
                    if (row["piste"] == "Piste Windows" && ! row["reduction"].isVoid())
                        return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(metersShown, timeoutMs)) << "no meters arrived:\n" << table.loadFileAsString();
}

TEST_F(WindowsBuild, TheConsolePassesMonoAndStereoAudioBitForBit)
{
    const auto stereo = read("in.wav");
    juce::AudioBuffer<float> mono(1, stereo.getNumSamples());
    mono.copyFrom(0, 0, stereo, 0, 0, stereo.getNumSamples());
    juce::String error;
    ASSERT_TRUE(writeWav(dir().getChildFile("mono.wav"), mono, 48000.0, error)) << error;

    for (const char* name : { "in.wav", "mono.wav" })
    {
        SCOPED_TRACE(name);
        const auto run = windowsCli({ "render", path(name), path("out.wav"), "--block", "300" }, true, QUILLORA_WINDOWS_CONSOLE_BUNDLE);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto input = read(name);
        const auto output = read("out.wav");
        ASSERT_EQ(output.getNumChannels(), input.getNumChannels());
        ASSERT_EQ(output.getNumSamples(), input.getNumSamples());
        EXPECT_EQ(largestDifference(output, input), 0.0f);
    }
}

// The console leads the link while it plays, window closed: a member joins it.
TEST_F(WindowsBuild, TheConsoleLeadsTheLinkAndAMemberJoinsIt)
{
    constexpr int joinTimeoutMs = 90000; // Wine starts slowly on a loaded machine; a member sweeps every two seconds
    const juce::StringArray command { QUILLORA_WINE, QUILLORA_WINDOWS_CLI, "play", path("in.wav"), "--loop",
                                      "--plugin", QUILLORA_WINDOWS_CONSOLE_BUNDLE };
    BackgroundProcess console(command, dir().getChildFile("console.log"), {});
    ASSERT_TRUE(console.started());
    orvelle::reseau::Membre membre("Quillora", "plugin", "1.0.0");
    membre.startThread(juce::Thread::Priority::low);
    EXPECT_TRUE(attendreQue([&] { return membre.estRelie(); }, joinTimeoutMs)) << console.output();
}

TEST_F(WindowsBuild, PlayOpensThePluginWindowAndClosesItAtTheEnd)
{
    XDisplay x;
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    juce::StringArray command { "env", "DISPLAY=" + x.display(), QUILLORA_WINE, QUILLORA_WINDOWS_CLI, "play", path("in.wav"),
                                "--editor", "--seconds", "3", "--plugin", QUILLORA_WINDOWS_BUNDLE };
    const auto run = runProcess(command, timeoutMs);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("quillora: window at ")) << run.output;
    EXPECT_TRUE(run.output.contains(" size 980 503")) << run.output;
    EXPECT_TRUE(run.output.contains("quillora: end of playback")) << run.output;
}

TEST_F(WindowsBuild, AccessibilityGivesWhatLinuxGivesThroughUiAutomationElements)
{
    XDisplay x;
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    const juce::StringArray options { "accessibility", "--set", "threshold=-20", "--value", "mix=33.3", "--press" };
    juce::StringArray windows { "env", "DISPLAY=" + x.display(), QUILLORA_WINE, QUILLORA_WINDOWS_CLI };
    windows.addArray(options);
    auto onWindows = runProcess(windows, timeoutMs, false);
    ASSERT_EQ(onWindows.exitCode, 0) << onWindows.output;
    onWindows.output = onWindows.output.replace("\r\n", "\n");
    juce::StringArray linux { "env", "DISPLAY=" + x.display(), QUILLORA_CLI };
    linux.addArray(options);
    const auto onLinux = runProcess(linux, timeoutMs, false);
    ASSERT_EQ(onLinux.exitCode, 0) << onLinux.output;

    // Nine controls: the seven knobs, the Auto button and the status line.
    const juce::String countLine = "native elements: ";
    EXPECT_TRUE(onLinux.output.contains(countLine + "0\n")) << "JUCE has no Linux backend";
    EXPECT_TRUE(onWindows.output.contains(countLine + "9\n")) << "every control has its UI Automation element:\n"
                                                                  << onWindows.output;
    const auto withoutCount = [&countLine](const juce::String& text) {
        return text.upToFirstOccurrenceOf(countLine, false, false);
    };
    EXPECT_EQ(withoutCount(onWindows.output), withoutCount(onLinux.output));
    EXPECT_TRUE(onWindows.output.contains("gesture begin mix")) << onWindows.output;
}

namespace
{
// Points of the window, at scale 1, where it draws no text: fonts differ between the systems.
const juce::Point<int> textlessPoints[] = { { 850, 330 }, { 165, 340 }, { 40, 100 } };
} // namespace

// At 2, the drawing a 192-dpi desktop shows.
TEST_F(WindowsBuild, SnapshotDrawsTheWindowLikeLinuxAtEitherScale)
{
    for (const int scale : { 1, 2 })
    {
        SCOPED_TRACE(scale);
        const juce::String factor(scale);
        ASSERT_EQ(windowsCli({ "snapshot", path("win.png"), "--theme", "dark", "--scale", factor }).exitCode, 0);
        ASSERT_EQ(linuxCli({ "snapshot", path("linux.png"), "--theme", "dark", "--scale", factor }).exitCode, 0);
        const auto windows = juce::ImageFileFormat::loadFrom(dir().getChildFile("win.png"));
        const auto linux = juce::ImageFileFormat::loadFrom(dir().getChildFile("linux.png"));
        ASSERT_EQ(windows.getBounds(), juce::Rectangle<int>(980, 503) * scale);
        EXPECT_EQ(windows.getPixelAt(3 * scale, 3 * scale).getARGB(), 0xff0b0b0cu);
        for (const auto& at : textlessPoints)
            EXPECT_EQ(windows.getPixelAt(at.x * scale, at.y * scale), linux.getPixelAt(at.x * scale, at.y * scale))
                << at.toString() << ": no text there";
    }
}

// Each plug-in's DLL, as the installer carries it.
class WindowsDll : public testing::TestWithParam<const char*>
{
};

TEST_P(WindowsDll, ExportsTheVst3EntryPointsAndImportsOnlyWindowsSystemDlls)
{
    const auto dump = runProcess({ QUILLORA_MINGW_OBJDUMP, "-p", GetParam() }, timeoutMs);
    ASSERT_EQ(dump.exitCode, 0) << dump.output;
    for (const char* entry : { "GetPluginFactory", "InitDll", "ExitDll" })
        EXPECT_TRUE(dump.output.contains(juce::String("] ") + entry + "\n")) << entry;

    const juce::StringArray system { "advapi32.dll", "comdlg32.dll", "dxgi.dll",     "gdi32.dll",   "imm32.dll",
                                     "kernel32.dll", "msvcrt.dll",   "ole32.dll",    "oleaut32.dll", "shell32.dll",
                                     "shlwapi.dll",  "user32.dll",   "version.dll",  "wininet.dll", "winmm.dll",
                                     "ws2_32.dll",   "wsock32.dll",  "rpcrt4.dll",   "comctl32.dll", "opengl32.dll" };
    juce::StringArray lines;
    lines.addLines(dump.output);
    int imported = 0;
    for (const auto& line : lines)
        if (line.trim().startsWith("DLL Name:"))
        {
            ++imported;
            const auto name = line.fromFirstOccurrenceOf("DLL Name:", false, false).trim().toLowerCase();
            EXPECT_TRUE(system.contains(name) || name.startsWith("api-ms-win-")) << name << " is not a Windows system DLL";
        }
    EXPECT_GT(imported, 0);
}

TEST_P(WindowsDll, CarriesJuceUiAutomationBackend)
{
    // JUCE loads UI Automation by name when a screen reader asks the window for its elements.
    juce::MemoryBlock binary;
    ASSERT_TRUE(juce::File(GetParam()).loadFileAsData(binary));
    const auto* begin = static_cast<const char*>(binary.getData());
    const auto* end = begin + binary.getSize();
    for (const std::string name : { "UIAutomationCore.dll", "UiaReturnRawElementProvider", "UiaRaiseAutomationPropertyChangedEvent" })
        EXPECT_NE(std::search(begin, end, name.begin(), name.end()), end) << name;
}

// Each DLL's version resource names its own plug-in.
TEST(WindowsDllVersion, EachPluginCarriesItsVersionResource)
{
    const std::pair<const char*, const char*> dlls[] = { { QUILLORA_WINDOWS_DLL, "Quillora" },
                                                          { QUILLORA_WINDOWS_CONSOLE_DLL, "Quillora Console" } };
    for (const auto& [dll, name] : dlls)
    {
        SCOPED_TRACE(name);
        juce::MemoryBlock binary;
        ASSERT_TRUE(juce::File(dll).loadFileAsData(binary));
        EXPECT_TRUE(hasVersionString(binary, "FileDescription", name));
        EXPECT_TRUE(hasVersionString(binary, "ProductName", name));
        EXPECT_TRUE(hasVersionString(binary, "CompanyName", "Orvelle"));
        EXPECT_TRUE(hasVersionString(binary, "FileVersion", "1.0.0"));
        EXPECT_TRUE(hasVersionString(binary, "ProductVersion", "1.0.0"));
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, WindowsDll, testing::Values(QUILLORA_WINDOWS_DLL, QUILLORA_WINDOWS_CONSOLE_DLL),
                         [](const testing::TestParamInfo<const char*>& p) {
                             return std::string(p.index == 0 ? "Quillora" : "Console");
                         });

namespace
{
constexpr int windowTimeoutMs = 60000; // Wine starts and maps a window slowly on a loaded machine

// The window's background in the Windows app mode "dark" or "light".
juce::Colour backgroundIn(const juce::String& mode) { return juce::Colour(mode == "dark" ? 0xff0b0b0cu : 0xfff4f3f8u); }

// Runs a Windows program under Wine on a display, bounded in time.
ProcessRun underWine(const juce::StringArray& arguments, const juce::String& display, int limitMs = timeoutMs)
{
    juce::StringArray command { "env", "DISPLAY=" + display, QUILLORA_WINE };
    command.addArray(arguments);
    return runProcess(command, limitMs);
}

// The Windows app mode, set as the Settings panel does it: the value, then the broadcast.
void setAppMode(const char* mode, const juce::String& display)
{
    const auto run = underWine({ QUILLORA_DESKTOP_SETTINGS, mode }, display);
    ASSERT_EQ(run.exitCode, 0) << run.output;
}

// The plug-in's window, as `quillora.exe play --editor --loop` shows it under Wine on a private X server.
class WindowsWindow : public WindowsBuild
{
protected:
    std::unique_ptr<XDisplay> x;
    std::unique_ptr<BackgroundProcess> play;
    juce::Rectangle<int> bounds; // on the screen, in its pixels

    // Plays `sound` in a loop with the window open, in that app mode.
    void open(const juce::AudioBuffer<float>& sound, const char* mode, const juce::StringArray& settings = {},
              const juce::String& screen = "1280x800x24")
    {
        startDesktop(mode, screen);
        if (! HasFatalFailure())
            startPlaying(sound, mode, settings);
    }

    // A private X server in that app mode, and what prepareDesktop adds.
    void startDesktop(const char* mode, const juce::String& screen = "1280x800x24")
    {
        x = std::make_unique<XDisplay>(juce::String(), screen);
        ASSERT_TRUE(x->ready()) << "Xvfb did not start";
        setAppMode(mode, x->display());
        prepareDesktop();
    }

    // play --editor --loop on that desktop, until the window shows in its background.
    void startPlaying(const juce::AudioBuffer<float>& sound, const char* mode, const juce::StringArray& settings = {},
                      int showTimeoutMs = windowTimeoutMs)
    {
        juce::String error;
        ASSERT_TRUE(writeWav(dir().getChildFile("sound.wav"), sound, 48000.0, error)) << error;
        juce::StringArray command { QUILLORA_WINE, QUILLORA_WINDOWS_CLI, "play", path("sound.wav"), "--editor", "--loop",
                                    "--plugin", QUILLORA_WINDOWS_BUNDLE };
        command.addArray(settings);
        // Nothing of an earlier play's lines: the new one may write its first late.
        ASSERT_TRUE(dir().getChildFile("play.log").deleteFile());
        play = std::make_unique<BackgroundProcess>(command, dir().getChildFile("play.log"), x->display());
        ASSERT_TRUE(play->started());
        ASSERT_TRUE(waitUntil([this] { return windowArea(play->output()).has_value(); }, showTimeoutMs)) << play->output();
        bounds = *windowArea(play->output());
        ASSERT_TRUE(waitUntil([&] { return pixel({ 3, 3 }) == backgroundIn(mode); }, windowTimeoutMs))
            << "the window never drew in its " << mode << " background: " << pixel({ 3, 3 }).toDisplayString(false) << "\n"
            << play->output();
    }

    void TearDown() override
    {
        play.reset();
        x.reset();
        WindowsBuild::TearDown();
    }

    // Desktop settings beyond the app mode, made once the Wine session has its display and before the host starts.
    virtual void prepareDesktop() {}

    juce::Colour pixel(juce::Point<int> inWindow) const
    {
        return x->screenshot().getPixelAt(bounds.getX() + inWindow.x, bounds.getY() + inWindow.y);
    }

    // The window as the screen shows it now.
    juce::Image windowOnScreen() const { return x->screenshot().getClippedImage(bounds); }

    // How a region of the window on screen differs from the same region of an earlier picture of it.
    Difference changeSince(const juce::Image& earlier, juce::Rectangle<int> region) const
    {
        return regionDifference(x->screenshot(), bounds.getPosition(), earlier, region, 1);
    }

    void xdotool(const juce::StringArray& arguments) const
    {
        const auto failure = x->xdotool(arguments);
        ASSERT_FALSE(failure.has_value()) << *failure;
    }

    void moveTo(juce::Point<int> inWindow) const
    {
        const auto at = bounds.getPosition() + inWindow;
        xdotool({ "mousemove", "--sync", juce::String(at.x), juce::String(at.y) });
    }

    // Clicks the empty header so that the window takes the keyboard, then types Tab until the first
    // knob shows its ring: a key that comes before the window has the keyboard is lost.
    bool focusTheFirstKnob() const
    {
        constexpr int attempts = 3;
        constexpr int attemptMs = 15000;
        moveTo(emptyHeader);
        xdotool({ "click", "1" });
        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            xdotool({ "key", "Tab" });
            if (waitUntil([this] { return isAccent(pixel(ringPixels[0])); }, attemptMs))
                return true;
        }
        return false;
    }
};

juce::AudioBuffer<float> silence()
{
    juce::AudioBuffer<float> buffer(2, 48000);
    buffer.clear();
    return buffer;
}

// A change on screen: some pixels of the region clearly changed. A window that
// never repaints changes none.
bool changed(const Difference& d)
{
    constexpr double someOutliers = 0.002;
    return d.outliers >= someOutliers;
}

struct AppModeCase
{
    const char* opening;
    const char* other;
};

class WindowsWindowAppMode : public WindowsWindow, public testing::WithParamInterface<AppModeCase>
{
};
} // namespace

TEST_P(WindowsWindowAppMode, OpensInTheSystemsAppModeAndFollowsItsChanges)
{
    const auto& modes = GetParam();
    open(silence(), modes.opening);
    for (const char* mode : { modes.other, modes.opening })
    {
        setAppMode(mode, x->display());
        EXPECT_TRUE(waitUntil([&] { return pixel({ 3, 3 }) == backgroundIn(mode); }, windowTimeoutMs))
            << "switched to " << mode << ", the window shows " << pixel({ 3, 3 }).toDisplayString(false);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowsWindowAppMode,
                         testing::Values(AppModeCase { "dark", "light" }, AppModeCase { "light", "dark" }),
                         [](const testing::TestParamInfo<AppModeCase>& tested) { return std::string(tested.param.opening); });

TEST_F(WindowsWindow, AKeyOnTheThresholdKnobChangesItsTextOnScreen)
{
    open(silence(), "dark");
    ASSERT_TRUE(focusTheFirstKnob()) << "Tab shows no ring on the threshold knob:\n" << play->output();
    const auto before = windowOnScreen();
    const auto from = play->output().length();
    xdotool({ "key", "Up" });
    ASSERT_TRUE(waitForText(dir().getChildFile("play.log"), "param threshold = -9.9", windowTimeoutMs))
        << play->output().substring(from);
    const juce::Rectangle<int> thresholdKnob = windowRegions[1].area;
    Difference d;
    EXPECT_TRUE(waitUntil([&] { return changed(d = changeSince(before, thresholdKnob)); }, windowTimeoutMs))
        << "the knob still shows -10.0 dB (outliers " << d.outliers << ")";
    EXPECT_FALSE(changed(changeSince(before, autoButtonRegion.area))) << "only the knob changed";
}

TEST_F(WindowsWindow, WithMusicTheNeedlesMove)
{
    open(makeDemoMix(48000.0, 4.0), "dark", { "--set", "threshold=-30" });
    const auto first = windowOnScreen();
    Difference d;
    EXPECT_TRUE(waitUntil([&] { return changed(d = changeSince(first, metersRegion.area)); }, windowTimeoutMs))
        << "the needles stay where they were first drawn (outliers " << d.outliers << ")";
}

TEST_F(WindowsWindow, ATooltipShowsOnHover)
{
    open(silence(), "light");
    // JUCE shows tips only in the foreground: a click on the empty header brings the window there.
    moveTo(emptyHeader);
    xdotool({ "click", "1" });
    const auto before = windowOnScreen();
    moveTo(thresholdKnobInWindow);
    // The tip of a knob in the lower left opens above and right of the pointer: this band, right
    // of the knob and of nothing that changes, lies inside it whatever its text.
    const juce::Rectangle<int> insideTheTip { thresholdKnobInWindow.x + 70, thresholdKnobInWindow.y - 22, 60, 12 };
    Difference d;
    EXPECT_TRUE(waitUntil([&] { return changed(d = changeSince(before, insideTheTip)); }, windowTimeoutMs))
        << "no tooltip beside the pointer (outliers " << d.outliers << ")";
}

// At rest (silence, the pointer away, nothing changing) the window draws nothing
// once it has drawn; a change of mode is drawn, so the count sees drawing.
TEST_F(WindowsWindow, AtRestTheWindowDrawsNothingUntilSomethingChanges)
{
    constexpr int quietMs = 3000;
    open(silence(), "dark");
    xdotool({ "mousemove", "--sync", "0", "0" });
    const auto search = x->run({ "xdotool", "search", "--onlyvisible", "--name", "^Quillora$" }, timeoutMs);
    ASSERT_EQ(search.exitCode, 0) << search.output;
    DrawingCounter drawing(x->display().toStdString(),
                           static_cast<unsigned long>(search.output.upToFirstOccurrenceOf("\n", false, false).trim().getLargeIntValue()));
    ASSERT_TRUE(drawing.ready()) << "no DAMAGE extension on the X server";

    long last = drawing.count();
    auto lastChangeMs = juce::Time::getMillisecondCounter();
    const bool rested = waitUntil([&] {
        const auto now = drawing.count();
        if (now != last)
        {
            last = now;
            lastChangeMs = juce::Time::getMillisecondCounter();
        }
        return juce::Time::getMillisecondCounter() - lastChangeMs >= static_cast<juce::uint32>(quietMs);
    }, windowTimeoutMs);
    EXPECT_TRUE(rested) << "the window kept drawing: " << last << " drawing operations";

    setAppMode("light", x->display());
    EXPECT_TRUE(waitUntil([&] { return drawing.count() > last; }, windowTimeoutMs)) << "the change of mode was not drawn";
}

namespace
{
// A 192-dpi Windows desktop: the system DPI as Windows keeps it, which each Wine
// process reads as it starts. The prefix is shared: each case puts it back.
class WindowsWindowHiDpi : public WindowsWindow
{
protected:
    void prepareDesktop() override
    {
        const auto set = underWine({ "reg", "add", desktopKey, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "192", "/f" }, x->display());
        ASSERT_EQ(set.exitCode, 0) << set.output;
    }

    void TearDown() override
    {
        play.reset();
        if (x != nullptr)
            underWine({ "reg", "delete", desktopKey, "/v", "LogPixels", "/f" }, x->display());
        WindowsWindow::TearDown();
    }

    static constexpr const char* desktopKey = "HKCU\\Control Panel\\Desktop";
};
} // namespace

// quillora.exe, like JUCE-based hosts that are not JUCE applications, gives the
// plug-in a scale of 1 at any DPI: the window takes the monitor's scale itself.
TEST_F(WindowsWindowHiDpi, At192DpiAHostsScaleOf1OpensTheWindowAtTwiceItsSizeDrawnLikeTheDoubledSnapshot)
{
    open(silence(), "dark", {}, "2200x1200x24");
    EXPECT_EQ(bounds.getWidth(), 1960) << play->output();
    EXPECT_EQ(bounds.getHeight(), 1006) << play->output();

    ASSERT_EQ(linuxCli({ "snapshot", path("doubled.png"), "--theme", "dark", "--scale", "2" }).exitCode, 0);
    const auto doubled = juce::ImageFileFormat::loadFrom(dir().getChildFile("doubled.png"));
    ASSERT_EQ(doubled.getBounds(), juce::Rectangle<int>(1960, 1006));
    juce::StringArray unlike;
    waitUntil([&] {
        unlike.clear();
        const auto screen = windowOnScreen();
        for (const auto& at : textlessPoints)
        {
            const auto shown = screen.getPixelAt(at.x * 2, at.y * 2), drawn = doubled.getPixelAt(at.x * 2, at.y * 2);
            if (shown != drawn)
                unlike.add(at.toString() + ": " + shown.toDisplayString(false) + " on screen, " + drawn.toDisplayString(false) + " in the snapshot");
        }
        return unlike.isEmpty();
    }, windowTimeoutMs);
    EXPECT_TRUE(unlike.isEmpty()) << unlike.joinIntoString("; ");
}

namespace
{
// What a process holds, seen from Linux: Wine answers 0 for GetGuiResources and
// GetProcessHandleCount, and keeps a window's X resources, descriptors and
// memory in the Windows process itself.
struct HeldWithX : Held
{
    long xResources = 0;
};

HeldWithX heldBy(pid_t process, const juce::String& display)
{
    return { ::heldBy(process), ressourcesXDuProcessus(process, display.toRawUTF8()) };
}

// The window on a desktop with a window manager (openbox), as a user has it.
class WindowsWindowManaged : public WindowsWindow
{
protected:
    std::unique_ptr<BackgroundProcess> windowManager;

    void prepareDesktop() override
    {
        windowManager = x->startWindowManager(dir().getChildFile("openbox.log"));
        ASSERT_NE(windowManager, nullptr) << "openbox did not start";
    }

    void TearDown() override
    {
        play.reset();
        windowManager.reset();
        WindowsWindow::TearDown();
    }
};

// The window opened and closed many times by play --reopen, on a desktop with a
// window manager: without one, Wine waits 2 s for each closed top-level window to
// be withdrawn (the host's window and JUCE's four shadows: 10 s an opening).
class WindowsWindowReopened : public WindowsWindowManaged
{
protected:

    // What play holds once it has opened and closed the window `openings` times and
    // shows it again, its X resources and descriptors steady.
    HeldWithX heldAfter(int openings)
    {
        constexpr int perOpeningMs = 5000; // under 1.5 s on a loaded machine
        constexpr int wineStartMs = 60000;  // beyond the window's own bound: Wine's start under load
        constexpr int steadyTimeoutMs = 60000;
        play.reset();
        startPlaying(silence(), "dark", { "--reopen", juce::String(openings) }, wineStartMs + windowTimeoutMs + openings * perOpeningMs);
        if (HasFatalFailure())
            return {};
        HeldWithX now = heldBy(play->processId(), x->display());
        HeldWithX before {};
        waitUntil([&] {
            before = std::exchange(now, heldBy(play->processId(), x->display()));
            return now.xResources == before.xResources && now.descriptors == before.descriptors;
        }, steadyTimeoutMs);
        return now;
    }
};
} // namespace

// Two plays in one Wine session, each seen with its window open again: after a few
// openings, which fill caches (fonts, the faceplate, Wine's own), and after 200. A
// leak of one X resource, descriptor or 100 kB an opening would add 190 or 19 MB.
TEST_F(WindowsWindowReopened, TwoHundredOpeningsLeaveXResourcesDescriptorsAndMemoryFlat)
{
    constexpr int warmUp = 10;
    constexpr int openings = 200;
    constexpr long xResourcesSlack = 40;
    constexpr long descriptorsSlack = 10;
    constexpr long memorySlackKb = 8192;
    startDesktop("dark");
    ASSERT_FALSE(HasFatalFailure());
    const auto first = heldAfter(warmUp);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(first.xResources, 0) << "no X-Resource extension, or no X client of that process";
    const auto last = heldAfter(openings);
    ASSERT_FALSE(HasFatalFailure());

    std::cout << "after " << warmUp << " and " << openings << " openings: RSS " << first.memoryKb << " -> " << last.memoryKb
              << " kB, descriptors " << first.descriptors << " -> " << last.descriptors << ", X resources "
              << first.xResources << " -> " << last.xResources << std::endl;
    EXPECT_LE(last.xResources, first.xResources + xResourcesSlack);
    EXPECT_LE(last.descriptors, first.descriptors + descriptorsSlack);
    EXPECT_LE(last.memoryKb, first.memoryKb + memorySlackKb);
    EXPECT_TRUE(play->output().contains("quillora: after " + juce::String(openings) + " openings:")) << play->output();
}

namespace
{
// What a user does to play's window through the window manager, with xdotool.
struct WindowAction
{
    enum Kind
    {
        minimise,
        restore,
        resize
    } kind;
    juce::Point<int> size {}; // for resize; none: back to the size it opened at
};

struct ManagedChanges
{
    const char* name;
    std::vector<WindowAction> actions;
};

const ManagedChanges managedChanges[] = {
    { "MinimisedAndRestored", { { WindowAction::minimise }, { WindowAction::restore } } },
    { "ResizedSmallerLargerToOnePixelAndBack",
      { { WindowAction::resize, { 490, 251 } }, { WindowAction::resize, { 1960, 1006 } }, { WindowAction::resize, { 1, 1 } },
        { WindowAction::resize } } },
};

class WindowsWindowManagedChanges : public WindowsWindowManaged, public testing::WithParamInterface<ManagedChanges>
{
protected:
    // Does one action and waits for the X server to show it; a failure says what it shows instead.
    void act(const WindowAction& action, const juce::String& id, juce::Point<int> openingSize) const
    {
        std::optional<XDisplay::WindowInfo> info;
        const auto waitFor = [&](const std::function<bool(const XDisplay::WindowInfo&)>& shown) {
            return waitUntil([&] { return (info = x->windowInfo(id)).has_value() && shown(*info); }, windowTimeoutMs);
        };
        switch (action.kind)
        {
            case WindowAction::minimise:
                xdotool({ "windowminimize", id });
                EXPECT_TRUE(waitFor([](auto& i) { return ! i.viewable; })) << "never minimised";
                break;
            case WindowAction::restore:
                xdotool({ "windowactivate", id });
                EXPECT_TRUE(waitFor([](auto& i) { return i.viewable; })) << "never restored";
                break;
            case WindowAction::resize:
            {
                const auto size = action.size.isOrigin() ? openingSize : action.size;
                xdotool({ "windowsize", id, juce::String(size.x), juce::String(size.y) });
                // Wine gives a window that cannot resize size hints of its own size alone (982 x 531
                // here): the window manager keeps it there, and the request reaches no Windows code.
                const auto hints = x->run({ "xprop", "-id", id, "WM_NORMAL_HINTS" }, timeoutMs).output;
                const auto itsSize = juce::String(openingSize.x) + " by " + juce::String(openingSize.y);
                if (hints.contains("minimum size: " + itsSize) && hints.contains("maximum size: " + itsSize))
                    break;
                EXPECT_TRUE(waitFor([&](auto& i) { return i.area.getWidth() == size.x && i.area.getHeight() == size.y; }))
                    << "asked for " << size.toString() << ", the window shows "
                    << (info ? info->area.toString() : juce::String("nothing")) << "; its size hints:\n"
                    << x->run({ "xprop", "-id", id, "WM_NORMAL_HINTS" }, timeoutMs).output;
                break;
            }
        }
    }
};
} // namespace

// A user minimises and restores play's window, or asks the window manager for
// other sizes (one pixel among them): play lives on, and once the window is back
// at its size it draws as `quillora.exe snapshot`.
TEST_P(WindowsWindowManagedChanges, PlayLivesAndTheWindowDrawsAsTheSnapshotOnceBack)
{
    startDesktop("dark", "2400x1400x24");
    ASSERT_FALSE(HasFatalFailure());
    const auto drawn = underWine({ QUILLORA_WINDOWS_CLI, "snapshot", path("snapshot.png"), "--theme", "dark", "--plugin",
                                   QUILLORA_WINDOWS_BUNDLE },
                                 x->display());
    ASSERT_EQ(drawn.exitCode, 0) << drawn.output;
    const auto picture = juce::ImageFileFormat::loadFrom(dir().getChildFile("snapshot.png"));
    ASSERT_TRUE(picture.isValid());
    startPlaying(silence(), "dark");
    ASSERT_FALSE(HasFatalFailure());

    const auto search = x->run({ "xdotool", "search", "--onlyvisible", "--name", "^Quillora$" }, timeoutMs);
    ASSERT_EQ(search.exitCode, 0) << search.output;
    const auto id = search.output.upToFirstOccurrenceOf("\n", false, false).trim();
    const auto opening = x->windowInfo(id);
    ASSERT_TRUE(opening.has_value()) << id;
    // The plug-in's window inside play's, below the title bar JUCE draws.
    const auto editorInWindow = bounds.getPosition() - opening->area.getPosition();

    for (const auto& action : GetParam().actions)
    {
        act(action, id, { opening->area.getWidth(), opening->area.getHeight() });
        ASSERT_FALSE(play->waitForExit(0).has_value()) << "play ended:\n" << play->output();
    }
    juce::StringArray unlike { "the window is gone" };
    waitUntil([&] {
        if (const auto now = x->windowInfo(id))
            unlike = regionsUnlike(x->screenshot(), now->area.getPosition() + editorInWindow, picture, 1);
        return unlike.isEmpty();
    }, windowTimeoutMs);
    EXPECT_TRUE(unlike.isEmpty()) << unlike.joinIntoString(", ");
    EXPECT_FALSE(play->waitForExit(0).has_value()) << "play ended:\n" << play->output();
}

INSTANTIATE_TEST_SUITE_P(Changes, WindowsWindowManagedChanges, testing::ValuesIn(managedChanges),
                         [](const testing::TestParamInfo<ManagedChanges>& tested) { return std::string(tested.param.name); });
