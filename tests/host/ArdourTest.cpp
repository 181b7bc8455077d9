// Debian's Ardour 7.3 hosting the built plug-ins, driven through its own GUI
// as a user drives it: on its Dummy backend, under a window manager on a
// private X server, with its configuration, caches and session in a scratch
// folder and only this build's bundles on its plug-in paths. Ardour runs under
// gdb, so that a run that ends it leaves a backtrace in the test's output.
#include "console/VueConsole.h"
#include "tests/support/HostedWindow.h"
#include "tests/support/ScreenRegions.h"
#include "tests/support/WindowControls.h"
#include "tests/support/XDisplay.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

namespace
{
// Bounds for a loaded machine: Ardour's start under gdb takes seconds at rest, minutes behind other builds.
constexpr int ardourStartTimeoutMs = 300000;
constexpr int commandTimeoutMs = 180000;
constexpr int windowTimeoutMs = 60000;
constexpr int doubleClickAnswerMs = 20000;
constexpr const char* screenSize = "1600x1000x24";
const juce::Point<int> editorSize { 980, 503 };
using orvelle::console::Bande;
using orvelle::console::VueConsole;
const juce::Point<int> consoleSize { VueConsole::largeurDefaut, VueConsole::hauteurDefaut };
constexpr const char* sessionName = "quillora";
constexpr const char* thresholdName = "Threshold";
constexpr float defaultThresholdDb = -10.0f;

// Where the session holds each plug-in: its route, the type Ardour saves it under, its window's size.
struct Insert
{
    const char* route;
    const char* type;
    juce::Point<int> windowSize;
};

const Insert vst3Insert { "Vst3", "vst3", editorSize };
const Insert lv2Insert { "Lv2", "lv2", editorSize };
const Insert consoleInsert { "Master", "lv2", consoleSize };
const Insert* const compressorInserts[] { &vst3Insert, &lv2Insert };

// Builds the session headless with Ardour's own Lua interpreter: a track per
// format of the compressor, the console on the master bus, each before the fader.
// Ardour 7.3 headless may crash when it closes a session, or at exit: it exits once
// saved, and says so unbuffered. It runs without a display (the test's DISPLAY is
// none), as plug-ins instantiated only to be saved need none.
juce::String sessionScript(const juce::File& folder)
{
    return juce::String(R"lua(
io.stdout:setvbuf("no")
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_device_name("Silence")
backend:set_sample_rate(48000)
assert(AudioEngine:start(false) == 0, "the Dummy engine did not start")
local s = create_session("FOLDER", "NAME", 48000)
assert(s, "no session")
local function insert(route, name, kind)
  local p = ARDOUR.LuaAPI.new_plugin(s, name, kind, "")
  assert(not p:isnil(), "no plug-in " .. name)
  assert(route:add_processor_by_index(p, 0, nil, true) == 0, "not inserted: " .. name)
end
local function track(name)
  return s:new_audio_track(2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
end
insert(track("Vst3"), "Quillora", ARDOUR.PluginType.VST3)
insert(track("Lv2"), "https://orvelle.fr/plugins/quillora", ARDOUR.PluginType.LV2)
insert(s:master_out(), "https://orvelle.fr/plugins/quillora-console", ARDOUR.PluginType.LV2)
s:save_state("", false, false, false, false, false)
print("session saved")
os.exit(0)
)lua")
        .replace("FOLDER", folder.getFullPathName())
        .replace("NAME", sessionName);
}

// Ardour's configuration: no first-run dialogs, the Dummy backend started at
// once, no plug-in scan but the caches made beforehand, counted valid (the cache
// version is above Ardour 7's own, 7002; below it Ardour asks to scan), and VST
// folders of the test's own: Ardour reads its VST paths here, not from the environment.
void writeConfiguration(const juce::File& folder, const juce::File& vst3, const juce::File& none)
{
    const auto ardour = folder.getChildFile("ardour7");
    ardour.createDirectory();
    ardour.getChildFile(".a7").create();
    ardour.getChildFile(".nevernag").create();
    ardour.getChildFile("instant.xml").replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                       "<instant><no-memory-warning/></instant>\n");
    const auto now = juce::String(juce::Time::currentTimeMillis() / 1000);
    ardour.getChildFile("config").replaceWithText(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n<Config>\n"
        "<Option name=\"try-autostart-engine\" value=\"1\"/>\n<Option name=\"hide-dummy-backend\" value=\"0\"/>\n"
        "<Option name=\"discover-plugins-on-start\" value=\"0\"/>\n<Option name=\"plugin-cache-version\" value=\"7999\"/>\n"
        "<Option name=\"plugin-path-vst3\" value=\"" + vst3.getFullPathName() + "\"/>\n"
        "<Option name=\"plugin-path-vst\" value=\"" + none.getFullPathName() + "\"/>\n"
        "<Option name=\"plugin-path-lxvst\" value=\"" + none.getFullPathName() + "\"/>\n</Config>\n<Extra>\n<AudioMIDISetup>\n<EngineStates>\n"
        "<State backend=\"None (Dummy)\" driver=\"Normal Speed\" device=\"Silence\" input-device=\"\" output-device=\"\" "
        "sample-rate=\"48000\" buffer-size=\"1024\" n-periods=\"0\" input-latency=\"0\" output-latency=\"0\" "
        "input-channels=\"0\" output-channels=\"0\" lm-input=\"\" lm-output=\"\" active=\"1\" use-buffered-io=\"0\" "
        "midi-option=\"\" lru=\"" + now + "\"><MIDIDevices/></State>\n"
        "</EngineStates>\n</AudioMIDISetup>\n</Extra>\n</Ardour>\n");
}

// The plug-in entries of the mixer's processor boxes, left to right: the
// rounded boxes filled with Ardour's colour for a plug-in before the fader, a
// dark red whose red is about twice its green and blue.
bool isPluginEntryFill(juce::Colour c)
{
    const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
    return std::abs(g - b) <= 2 && r >= 0x48 && r <= 0x90 && g > 0 && r * 100 >= g * 190 && r * 100 <= g * 240;
}

std::vector<juce::Rectangle<int>> pluginEntries(const juce::Image& screen)
{
    // A row of an entry: fill broken only by its name's letters and its LED, over most of a strip's width.
    constexpr int longestGap = 12, shortestRow = 48, lowestEntry = 10;
    std::vector<juce::Rectangle<int>> boxes;
    const auto addRow = [&boxes](juce::Rectangle<int> row) {
        auto grown = std::find_if(boxes.begin(), boxes.end(), [&](const juce::Rectangle<int>& b) {
            return b.getBottom() >= row.getY() && b.getX() < row.getRight() && row.getX() < b.getRight();
        });
        if (grown != boxes.end())
            *grown = grown->getUnion(row);
        else
            boxes.push_back(row);
    };
    for (int y = 0; y < screen.getHeight(); ++y)
    {
        int start = -1, last = -1;
        for (int x = 0; x <= screen.getWidth(); ++x)
        {
            const bool fill = x < screen.getWidth() && isPluginEntryFill(screen.getPixelAt(x, y));
            if (fill && (start < 0 || x - last > longestGap))
            {
                if (start >= 0 && last - start + 1 >= shortestRow)
                    addRow({ start, y, last - start + 1, 1 });
                start = x;
            }
            if (fill)
                last = x;
        }
        if (start >= 0 && last - start + 1 >= shortestRow)
            addRow({ start, y, last - start + 1, 1 });
    }
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [](const juce::Rectangle<int>& b) { return b.getHeight() < lowestEntry; }),
                boxes.end());
    std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a.getX() < b.getX(); });
    return boxes;
}

// The members the console's window shows: its strips, from the top, each a row that
// differs from the window's background over most of its width.
int consoleStrips(const juce::Image& screen, juce::Point<int> window)
{
    constexpr int rows = (VueConsole::hauteurDefaut - VueConsole::hauteurEntete) / Bande::hauteur;
    const auto background = screen.getPixelAt(window.x + VueConsole::marge / 2, window.y + VueConsole::hauteurEntete + Bande::hauteur / 2);
    int strips = 0;
    for (int row = 0; row < rows; ++row)
    {
        const int y = window.y + VueConsole::hauteurEntete + row * Bande::hauteur + Bande::hauteur / 2;
        int differing = 0;
        for (int x = window.x + VueConsole::marge; x < window.x + VueConsole::marge + Bande::largeur; ++x)
            differing += screen.getPixelAt(x, y) != background ? 1 : 0;
        if (differing * 2 < Bande::largeur)
            break;
        ++strips;
    }
    return strips;
}

// A Quillora window open in Ardour: its top-level window and where the plug-in's view is on the screen.
struct OpenWindow
{
    juce::String title; // a pattern of its name
    juce::String topLevel;
    juce::Point<int> view;
};

// Ardour on its own X server, with its folders, plug-in paths and session.
class ArdourDesktop : public testing::Test
{
protected:
    juce::TemporaryFile scratch;
    juce::File folder = scratch.getFile();
    XDisplay display { {}, screenSize };
    std::unique_ptr<BackgroundProcess> windowManager;
    std::unique_ptr<BackgroundProcess> debugger;
    pid_t ardourPid = -1;
    juce::String mainWindow;
    std::vector<juce::Rectangle<int>> entries; // the plug-ins' entries in the mixer, left to right
    juce::Image picture;                       // `quillora snapshot` on this display

    juce::File sessionFile() const { return folder.getChildFile("session").getChildFile(juce::String(sessionName) + ".ardour"); }

    // The environment of every Ardour program the test runs: folders and plug-in paths of its own.
    juce::StringArray ardourCommand(const juce::StringArray& command) const
    {
        const auto empty = folder.getChildFile("none").getFullPathName();
        juce::StringArray withEnvironment { "env",
                                            "HOME=" + folder.getChildFile("home").getFullPathName(),
                                            "XDG_CONFIG_HOME=" + folder.getChildFile("config").getFullPathName(),
                                            "XDG_CACHE_HOME=" + folder.getChildFile("cache").getFullPathName(),
                                            "XDG_DATA_HOME=" + folder.getChildFile("data").getFullPathName(),
                                            "VST3_PATH=" + folder.getChildFile("vst3").getFullPathName(),
                                            // lilv finds the LV2 specifications in the system's folder
                                            "LV2_PATH=" + folder.getChildFile("lv2").getFullPathName() + ":/usr/lib/lv2",
                                            "VST_PATH=" + empty,
                                            "LXVST_PATH=" + empty,
                                            "LADSPA_PATH=" + empty,
                                            "NO_AT_BRIDGE=1",
                                            "ARDOUR_TRY_AUTOSTART_ENGINE=1" };
        withEnvironment.addArray(command);
        return withEnvironment;
    }

    void SetUp() override
    {
        ASSERT_TRUE(folder.createDirectory());
        ASSERT_TRUE(display.ready());
        windowManager = display.startWindowManager(folder.getChildFile("openbox.log"));
        ASSERT_NE(windowManager, nullptr) << "openbox did not manage the screen";
        for (const auto* f : { "home", "home/.local/share", "config", "cache", "data", "vst3", "lv2", "none" })
            ASSERT_TRUE(folder.getChildFile(f).createDirectory());
        const auto link = [this](const char* bundle, const char* into) {
            const juce::File target(bundle);
            return target.createSymbolicLink(folder.getChildFile(into).getChildFile(target.getFileName()), true);
        };
        ASSERT_TRUE(link(QUILLORA_TEST_BUNDLE, "vst3") && link(QUILLORA_CONSOLE_VST3, "vst3") && link(QUILLORA_LV2_BUNDLE, "lv2")
                    && link(QUILLORA_CONSOLE_LV2, "lv2"));
        writeConfiguration(folder.getChildFile("config"), folder.getChildFile("vst3"), folder.getChildFile("none"));
        // GTK counts two clicks as one double-click within 250 ms, which a loaded machine
        // stretches between xdotool's two clicks: the user's GTK settings give it two seconds.
        ASSERT_TRUE(folder.getChildFile("home/.gtkrc-2.0").replaceWithText("gtk-double-click-time = 2000\n"));
        ASSERT_NO_FATAL_FAILURE(makeSession());
        ASSERT_NO_FATAL_FAILURE(startArdour());
        ASSERT_NO_FATAL_FAILURE(showMixer());
        const auto out = folder.getChildFile("snapshot.png");
        const auto snapshot = display.run({ QUILLORA_CLI, "snapshot", out.getFullPathName() }, commandTimeoutMs);
        ASSERT_EQ(snapshot.exitCode, 0) << snapshot.output;
        picture = juce::ImageFileFormat::loadFrom(out);
        ASSERT_TRUE(picture.isValid());
    }

    void TearDown() override
    {
        if (HasFailure())
            keepScreen("failure");
        if (HasFailure() && debugger != nullptr)
            std::cout << "Ardour under gdb:\n" << ardourReport() << std::endl;
        stopArdour();
        windowManager.reset();
        folder.deleteRecursively();
    }

    // The screen as it is, in the folder the test runs in.
    void keepScreen(const juce::String& moment) const
    {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String("ardour-") + test->name() + "-" + moment + ".png");
        juce::PNGImageFormat png;
        file.deleteFile();
        juce::FileOutputStream stream(file);
        if (stream.openedOk() && png.writeImageToStream(display.screenshot(), stream))
            std::cout << "the screen: " << file.getFullPathName() << std::endl;
    }

    void makeSession()
    {
        // Ardour's VST3 cache, as its scanner writes it: Ardour finds VST3 plug-ins nowhere else.
        for (const auto* bundle : { "Quillora.vst3", "QuilloraConsole.vst3" })
        {
            auto scanner = ardourCommand({ "LD_LIBRARY_PATH=/usr/lib/ardour7", "/usr/lib/ardour7/ardour-vst3-scanner",
                                           folder.getChildFile("vst3").getChildFile(bundle).getFullPathName() });
            const auto scan = runProcess(scanner, commandTimeoutMs);
            ASSERT_EQ(scan.exitCode, 0) << scan.output;
        }
        const auto script = folder.getChildFile("session.lua");
        ASSERT_TRUE(script.replaceWithText(sessionScript(folder.getChildFile("session"))));
        const auto made = runProcess(ardourCommand({ "ardour7-lua", script.getFullPathName() }), commandTimeoutMs);
        ASSERT_TRUE(made.output.contains("session saved")) << made.output;
        // A session that names its engine would ask which one to start.
        juce::StringArray lines, kept;
        lines.addLines(sessionFile().loadFileAsString());
        for (const auto& line : lines)
            if (! line.trimStart().startsWith("<EngineHints "))
                kept.add(line);
        ASSERT_TRUE(sessionFile().replaceWithText(kept.joinIntoString("\n")));
    }

    void startArdour()
    {
        // gdb prints the backtrace of a signal that ends Ardour, else that it exited and how.
        debugger = std::make_unique<BackgroundProcess>(
            ardourCommand({ "gdb", "-batch", "-nx", "-ex", "set print thread-events off", "-ex", "handle SIGPIPE SIGUSR1 SIGUSR2 SIG32 SIG33 SIG34 SIG35 nostop noprint pass",
                            "-ex", "run", "-ex", "bt 60", "--args", "/bin/bash", "/usr/bin/ardour", "-a", "-n",
                            sessionFile().getFullPathName() }),
            folder.getChildFile("ardour.log"), display.display());
        ASSERT_TRUE(debugger->started());
        ASSERT_TRUE(waitUntil([this] { return (ardourPid = ardourProcess()) > 0; }, ardourStartTimeoutMs)) << ardourReport();
        const auto title = juce::String("^") + sessionName + " - Ardour$";
        ASSERT_TRUE(waitUntil([&] { return (mainWindow = display.shownWindow(title)).isNotEmpty() || ! ardourAlive(); },
                              ardourStartTimeoutMs));
        ASSERT_TRUE(ardourAlive()) << ardourReport();
        ASSERT_TRUE(mainWindow.isNotEmpty()) << ardourReport();
    }

    // The Ardour process gdb started (the launcher script's shell execs it), once it is Ardour.
    pid_t ardourProcess() const
    {
        const auto gdb = juce::String(debugger->processId());
        const auto children = juce::File("/proc/" + gdb + "/task/" + gdb + "/children").loadFileAsString().trim();
        const auto child = children.upToFirstOccurrenceOf(" ", false, false);
        if (child.isEmpty())
            return -1;
        const auto exe = juce::File("/proc/" + child + "/exe").getLinkedTarget().getFileName();
        return exe.startsWith("ardour-") ? static_cast<pid_t>(child.getIntValue()) : -1;
    }

    bool ardourAlive() const
    {
        return ardourPid > 0 && ::kill(ardourPid, 0) == 0 && ! debugger->output().contains("received signal");
    }

    // gdb's output from the signal on, when one came; else its last lines.
    juce::String ardourReport() const
    {
        const auto output = debugger->output();
        const auto signal = output.indexOf("received signal");
        const auto from = signal >= 0 ? output.substring(0, signal).lastIndexOf("\n") + 1 : std::max(0, output.length() - 6000);
        return output.substring(from);
    }

    // Ardour's exit status once it has ended, from gdb's report; nothing if it did not end or a signal ended it.
    std::optional<int> ardourExit(int timeoutMs)
    {
        if (! debugger->waitForExit(timeoutMs))
            return std::nullopt;
        const auto output = debugger->output();
        if (output.contains("exited normally]"))
            return 0;
        if (output.contains("exited with code "))
            return output.fromLastOccurrenceOf("exited with code ", false, false).getHexValue32();
        return std::nullopt;
    }

    void stopArdour()
    {
        if (ardourPid > 0 && ::kill(ardourPid, 0) == 0)
            ::kill(ardourPid, SIGKILL);
        debugger.reset();
    }

    bool press(const juce::String& window, const juce::String& keys) const
    {
        return ! display.xdotool({ "windowactivate", "--sync", window }) && ! display.xdotool({ "key", keys });
    }

    // Alt+M shows the mixer; once its three plug-in entries are seen, their places are kept for the test.
    void showMixer()
    {
        constexpr int mixerAnswerMs = 20000;
        const bool shown = waitUntil([this] {
            if (! press(mainWindow, "alt+m"))
                return false;
            return waitUntil([this] { return (entries = pluginEntries(display.screenshot())).size() == 3; }, mixerAnswerMs);
        }, ardourStartTimeoutMs);
        ASSERT_TRUE(shown) << entries.size() << " plug-in entries seen in the mixer\n" << ardourReport();
    }

    const juce::Rectangle<int>& entryOf(const Insert& insert) const
    {
        return &insert == &vst3Insert ? entries[0] : &insert == &lv2Insert ? entries[1] : entries[2];
    }

    // The window that a double-click on an entry opens, as a user opens it; the double-click is
    // repeated, a bounded number of times, when a loaded machine lets it pass as two clicks.
    std::optional<OpenWindow> open(const Insert& insert)
    {
        const auto at = entryOf(insert).getCentre();
        OpenWindow window { juce::String(insert.route) + ".*Quillora", {}, {} };
        const bool opened = waitUntil([&] {
            if (display.xdotool({ "mousemove", "--sync", juce::String(at.x), juce::String(at.y), "click", "--repeat", "2", "--delay", "80", "1" }))
                return false;
            return waitUntil([&] {
                if (! ardourAlive())
                    return true;
                window.topLevel = display.shownWindow(window.title);
                const auto view = window.topLevel.isNotEmpty() ? display.embeddedWindow(insert.windowSize, window.topLevel) : std::nullopt;
                window.view = view.value_or(juce::Point<int>());
                return view.has_value();
            }, doubleClickAnswerMs);
        }, windowTimeoutMs * 3);
        if (! opened || ! ardourAlive())
            return std::nullopt;
        return window;
    }

    // Alt+F4, as a user closes the focused window; true once it is gone from the screen.
    bool close(const OpenWindow& window) const
    {
        return press(window.topLevel, "alt+F4")
               && waitUntil([&] { return display.shownWindow(window.title).isEmpty(); }, windowTimeoutMs);
    }

    // The window's regions unlike a picture of it, once they all look alike or the time is up.
    juce::StringArray unlikeOnceSettled(const OpenWindow& window, const juce::Image& expected) const
    {
        juce::StringArray unlike;
        waitUntil([&] {
            unlike = regionsUnlike(display.screenshot(), window.view, expected, 1);
            return unlike.isEmpty();
        }, windowTimeoutMs);
        return unlike;
    }

    // A real drag up the threshold knob; true once the knob no longer looks as the snapshot's (its
    // pointer and value redrawn: about 3 % of the region's pixels, where an unmoved knob differs by none).
    bool dragThreshold(const OpenWindow& window) const
    {
        const auto& knob = windowRegions[1];
        return display.drag(window.view + thresholdKnobInWindow, { 0, -10 }, 6) && waitUntil([&] {
            return ! looksAlike(regionDifference(display.screenshot(), window.view, picture, knob.area, 1));
        }, windowTimeoutMs);
    }

    // The threshold a route's plug-in holds in the saved session, if there.
    std::optional<float> savedThreshold(const Insert& insert) const
    {
        const auto session = juce::XmlDocument::parse(sessionFile());
        if (session == nullptr)
            return std::nullopt;
        const auto* routes = session->getChildByName("Routes");
        if (routes == nullptr)
            return std::nullopt;
        for (const auto* route : routes->getChildWithTagNameIterator("Route"))
            if (route->getStringAttribute("name") == insert.route)
                for (const auto* processor : route->getChildWithTagNameIterator("Processor"))
                    if (processor->getStringAttribute("type") == insert.type)
                        for (const auto* control : processor->getChildWithTagNameIterator("Controllable"))
                            if (control->getStringAttribute("name") == thresholdName)
                                return static_cast<float>(control->getDoubleAttribute("value"));
        return std::nullopt;
    }

    // Ctrl+S, then Ctrl+Q; Ardour's exit status.
    std::optional<int> saveAndQuit()
    {
        const auto before = sessionFile().getLastModificationTime();
        if (! press(mainWindow, "ctrl+s")
            || ! waitUntil([&] { return sessionFile().getLastModificationTime() != before && savedThreshold(vst3Insert).has_value(); },
                           windowTimeoutMs))
            return std::nullopt;
        return press(mainWindow, "ctrl+q") ? ardourExit(ardourStartTimeoutMs) : std::nullopt;
    }
};

// A user's evening with Quillora in Ardour's mixer, each format in turn: a
// double-click opens the window (Ardour embeds a VST3 view in a socket still
// 1 × 1 pixel, which once ended Ardour), it paints as the snapshot, a drag moves
// the threshold, Alt+F4 closes it, and twenty reopenings paint it as it was left
// while Ardour's memory, threads and descriptors stay where the first left them
// (an editor, a thread or a descriptor left behind each time would show twenty
// times over). Ctrl+S saves both thresholds; Ctrl+Q quits cleanly.
TEST_F(ArdourDesktop, MixerWindowsOpenAsTheSnapshotTakeADragReopenAsLeftAndTheSessionSavesTheThresholds)
{
    constexpr int reopenings = 20;
    constexpr long memoryGrowthKilobytes = 48 * 1024; // the faceplate alone is 8 MB at 2×: one editor kept each time is 160 MB
    constexpr long threadGrowth = 4, descriptorGrowth = 8;
    for (const auto* insert : compressorInserts)
    {
        SCOPED_TRACE(insert->route);
        auto window = open(*insert);
        ASSERT_TRUE(ardourAlive()) << ardourReport();
        ASSERT_TRUE(window.has_value()) << "no window opened";
        const auto unlike = unlikeOnceSettled(*window, picture);
        EXPECT_TRUE(unlike.isEmpty()) << unlike.joinIntoString(", ");
        EXPECT_TRUE(dragThreshold(*window)) << "the threshold knob did not move";
        const auto left = display.screenshot().getClippedImage({ window->view.x, window->view.y, editorSize.x, editorSize.y });
        ASSERT_TRUE(close(*window)) << "the window is still shown";

        Held first, last;
        for (int i = 1; i <= reopenings; ++i)
        {
            window = open(*insert);
            ASSERT_TRUE(ardourAlive()) << "reopening " << i << "\n" << ardourReport();
            ASSERT_TRUE(window.has_value()) << "reopening " << i << " opened no window";
            const auto unlikeLeft = unlikeOnceSettled(*window, left);
            EXPECT_TRUE(unlikeLeft.isEmpty()) << "reopening " << i << ": " << unlikeLeft.joinIntoString(", ");
            ASSERT_TRUE(close(*window)) << "reopening " << i << " left the window shown";
            (i == 1 ? first : last) = heldBy(ardourPid);
        }
        std::cout << insert->route << ": after the first reopening " << describe(first) << "; after the last " << describe(last) << std::endl;
        RecordProperty(std::string(insert->route) + "RssGrowthKilobytes", std::to_string(last.memoryKb - first.memoryKb));
        EXPECT_LT(last.memoryKb - first.memoryKb, memoryGrowthKilobytes);
        EXPECT_LE(last.threads - first.threads, threadGrowth);
        EXPECT_LE(last.descriptors - first.descriptors, descriptorGrowth);
    }
    EXPECT_EQ(saveAndQuit(), std::optional<int>(0)) << ardourReport();
    for (const auto* insert : compressorInserts)
    {
        const auto threshold = savedThreshold(*insert);
        ASSERT_TRUE(threshold.has_value()) << insert->route;
        constexpr float movedDb = 3.0f; // the drag covers about a quarter of the knob's 36 dB
        EXPECT_GT(*threshold, defaultThresholdDb + movedDb) << insert->route;
    }
}

// Quillora Console on the master bus shows a strip for each Quillora of the
// session, whichever its format.
TEST_F(ArdourDesktop, ConsoleOnTheMasterBusShowsAStripPerQuilloraOfTheSession)
{
    const auto window = open(consoleInsert);
    ASSERT_TRUE(ardourAlive()) << ardourReport();
    ASSERT_TRUE(window.has_value()) << "no window opened";
    int strips = -1;
    EXPECT_TRUE(waitUntil([&] { return (strips = consoleStrips(display.screenshot(), window->view)) == 2; }, windowTimeoutMs))
        << strips << " strips shown";
    EXPECT_TRUE(close(*window)) << "the window is still shown";
    EXPECT_EQ(saveAndQuit(), std::optional<int>(0)) << ardourReport();
}
} // namespace
