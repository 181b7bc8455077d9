// Debian's Qtractor as an LV2 host of the window, on a desktop (Xvfb and
// openbox) and a JACK server (the dummy backend) of the test's own, with a
// private configuration whose LV2 search holds the built bundle only. The
// session, written by the test, has one stereo audio track with Quillora
// inserted; the window is opened as a user opens it, by a double-click on the
// plug-in in the track's plug-in list, and closed with the window manager.
//
// The list is the one in the main window's track list: Qtractor 0.9.31 (Qt 6)
// on Xvfb and openbox leaves its Mixer window black when that window opens over
// or behind the main window, with the same list in it.
#include "tests/support/DummyJack.h"
#include "tests/support/HostedWindow.h"
#include "tests/support/Lv2Home.h"
#include "tests/support/ScreenRegions.h"

#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <set>

namespace
{
constexpr int startTimeoutMs = 120000; // Qtractor's first start on a machine busy building
constexpr int openTimeoutMs = 60000;
constexpr int closeTimeoutMs = 30000;
const juce::String mainWindow = "session\\.qtr"; // its title is the session's path

juce::String sessionText(const juce::String& name)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE qtractorSession>\n"
           "<session version=\"Qtractor 0.9.31\" name=\"" + name + "\">\n"
           " <properties>\n  <sample-rate>48000</sample-rate>\n </properties>\n"
           " <devices>\n  <audio-engine>\n"
           "   <audio-bus name=\"Master\" mode=\"duplex\">\n"
           "    <channels>2</channels>\n    <auto-connect>false</auto-connect>\n"
           "   </audio-bus>\n"
           "  </audio-engine>\n </devices>\n"
           " <tracks>\n"
           "  <track name=\"Bus\" type=\"audio\">\n"
           "   <properties>\n    <input-bus>Master</input-bus>\n    <output-bus>Master</output-bus>\n   </properties>\n"
           "   <plugins>\n"
           "    <plugin type=\"LV2\">\n"
           "     <filename>" + juce::String(quilloraLv2Uri) + "</filename>\n"
           "     <index>0</index>\n     <label>Quillora</label>\n     <activated>true</activated>\n"
           "    </plugin>\n"
           "   </plugins>\n"
           "  </track>\n"
           " </tracks>\n"
           "</session>\n";
}

// The lamp that Qtractor draws left of an active plug-in's name in a plug-in list: a small
// disc of bright green, two thirds of its square filled, with a solid middle. The toolbar's
// green icons are larger or hollower; a track's icon is a thin green wave.
std::optional<juce::Point<int>> activePluginLamp(const juce::Image& screen, juce::Rectangle<int> area)
{
    constexpr int smallestLamp = 5, largestLamp = 10, solidMiddle = 4;
    constexpr double leastFill = 0.6;
    area = area.getIntersection(screen.getBounds());
    const auto lampGreen = [&](juce::Point<int> p) {
        const auto c = screen.getPixelAt(p.x, p.y);
        return area.contains(p) && c.getGreen() > 150 && c.getRed() < 120 && c.getBlue() < 120;
    };
    const auto solidAt = [&](juce::Point<int> corner) {
        for (int dy = 0; dy < solidMiddle; ++dy)
            for (int dx = 0; dx < solidMiddle; ++dx)
                if (! lampGreen(corner.translated(dx, dy)))
                    return false;
        return true;
    };
    std::set<std::pair<int, int>> seen;
    // The extent and size of the green patch holding a point.
    const auto patch = [&](juce::Point<int> seed) {
        juce::Rectangle<int> bounds(seed.x, seed.y, 1, 1);
        int pixels = 0;
        std::vector<juce::Point<int>> todo { seed };
        seen.insert({ seed.x, seed.y });
        while (! todo.empty())
        {
            const auto p = todo.back();
            todo.pop_back();
            ++pixels;
            bounds = bounds.getUnion({ p.x, p.y, 1, 1 });
            for (const auto next : { p.translated(1, 0), p.translated(-1, 0), p.translated(0, 1), p.translated(0, -1) })
                if (lampGreen(next) && seen.insert({ next.x, next.y }).second)
                    todo.push_back(next);
        }
        return std::make_pair(bounds, pixels);
    };
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (seen.count({ x, y }) != 0 || ! solidAt({ x, y }))
                continue;
            const auto [bounds, pixels] = patch({ x, y });
            const auto fitsALamp = [&](int size) { return size >= smallestLamp && size <= largestLamp; };
            if (fitsALamp(bounds.getWidth()) && fitsALamp(bounds.getHeight())
                && pixels >= leastFill * bounds.getWidth() * bounds.getHeight())
                return bounds.getCentre();
        }
    return std::nullopt;
}

class QtractorWindow : public testing::Test
{
protected:
    juce::TemporaryFile folder;
    Lv2Home home;
    std::unique_ptr<DummyJack> jack;
    std::unique_ptr<XDisplay> x;
    std::unique_ptr<BackgroundProcess> windowManager, qtractor;
    juce::Point<int> pluginInList;

    juce::File session() const { return folder.getFile().getChildFile("session.qtr"); }
    juce::File messages() const { return folder.getFile().getChildFile("messages.log"); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.getFile().createDirectory());
        ASSERT_TRUE(home.isReady());
        jack = std::make_unique<DummyJack>(folder.getFile());
        ASSERT_TRUE(jack->ready()) << "jackd did not start";
        x = std::make_unique<XDisplay>();
        ASSERT_TRUE(x->ready()) << "Xvfb did not start";
        windowManager = x->startWindowManager(folder.getFile().getChildFile("openbox.log"));
        ASSERT_NE(windowManager, nullptr) << "openbox did not start";
        ASSERT_TRUE(writeConfiguration());
        ASSERT_TRUE(session().replaceWithText(sessionText("session")));
        startQtractor();
        ASSERT_TRUE(waitForText(messages(), "Session started.", startTimeoutMs))
            << messages().loadFileAsString() << qtractor->output();
        ASSERT_NO_FATAL_FAILURE(findPluginInTrackList());
    }

    void TearDown() override
    {
        qtractor.reset();
        windowManager.reset();
        x.reset();
        jack.reset();
        folder.getFile().deleteRecursively();
    }

    // No dialog at the first start; the messages go to a file as well; the LV2 search holds
    // the built bundle only.
    bool writeConfiguration() const
    {
        const auto config = home.home().getChildFile(".config/rncbc.org");
        return config.createDirectory()
               && config.getChildFile("Qtractor.conf")
                      .replaceWithText("[Options]\n"
                                       "Logging\\MessagesLog=true\n"
                                       "Logging\\MessagesLogPath=" + messages().getFullPathName() + "\n"
                                       "[AutoSave]\nEnabled=false\n"
                                       "[Plugins]\nLv2Paths=" + home.home().getChildFile(".lv2").getFullPathName() + "\n");
    }

    void startQtractor()
    {
        juce::StringArray command { "env", "HOME=" + home.home().getFullPathName(),
                                    "XDG_CONFIG_HOME=" + home.home().getChildFile(".config").getFullPathName(),
                                    "LV2_PATH=" + home.home().getChildFile(".lv2").getFullPathName() };
        // Qtractor starts no session without the kernel's MIDI sequencer, which a machine
        // without sound lacks: a sequencer with nobody on it stands in for it there.
        if (! juce::File("/dev/snd/seq").exists())
            command.add("LD_PRELOAD=" QUILLORA_EMPTY_SEQUENCER);
        command.addArray({ "qtractor", session().getFullPathName() });
        qtractor = std::make_unique<BackgroundProcess>(jack->client(command), folder.getFile().getChildFile("qtractor.log"),
                                                       x->display());
        ASSERT_TRUE(qtractor->started());
    }

    void findPluginInTrackList()
    {
        ASSERT_TRUE(waitUntil([this] { return x->shownWindow(mainWindow).isNotEmpty(); }, startTimeoutMs))
            << "the main window did not show";
        const auto area = windowGeometry(*x, x->shownWindow(mainWindow));
        ASSERT_TRUE(area.has_value());
        std::optional<juce::Point<int>> lamp;
        ASSERT_TRUE(waitWatching([&] {
            lamp = activePluginLamp(x->screenshot(), *area);
            return lamp.has_value();
        }, startTimeoutMs)) << "no active plug-in in the track list\n" << messages().loadFileAsString();
        constexpr int lampToName = 30;
        pluginInList = *lamp + juce::Point<int>(lampToName, 0);
    }

    // Brings the first shown window of that name to the front, as a click on it does; false if none shows.
    bool raise(const juce::String& name) const
    {
        const auto window = x->shownWindow(name);
        return window.isNotEmpty() && ! x->xdotool({ "windowactivate", "--sync", window });
    }

    // Double-clicks the plug-in in the track list until its window shows, painted; its position.
    // A double-click that a busy Qtractor misses is given again: on a shown window, it raises it.
    std::optional<juce::Point<int>> openWindow() const
    {
        constexpr int perTryMs = 20000;
        std::optional<juce::Point<int>> window;
        waitUntil([&] {
            raise(mainWindow);
            // Without --sync, which waits for a move that never comes when the pointer is there already:
            // the server takes the move before the clicks all the same.
            x->xdotool({ "mousemove", juce::String(pluginInList.x), juce::String(pluginInList.y), "click", "--repeat", "2",
                         "--delay", "80", "1" });
            return waitWatching([&] {
                window = editorPosition(*x);
                return window && editorPainted(x->screenshot(), *window);
            }, perTryMs);
        }, openTimeoutMs);
        return window;
    }

    // Closes the plug-in's window as a user does, with the window manager (Alt+F4); true once it is gone.
    bool closeWindow() const
    {
        const auto editor = x->shownWindow("^Quillora");
        return editor.isNotEmpty() && ! x->xdotool({ "windowactivate", "--sync", editor, "key", "alt+F4" })
               && waitUntil([&] { return ! editorPosition(*x).has_value(); }, closeTimeoutMs);
    }

    // Qtractor's threshold, as its saved session holds it, once File › Save (Ctrl+S) has written it.
    // Qtractor saves a session only once it has changed.
    std::optional<float> savedThreshold() const
    {
        constexpr int saveTimeoutMs = 10000;
        const auto saved = [this] { return session().loadFileAsString().contains("</session>"); };
        session().deleteFile();
        if (! raise(mainWindow) || x->xdotool({ "key", "ctrl+s" }) || ! waitUntil(saved, saveTimeoutMs))
            return std::nullopt;
        const auto text = session().loadFileAsString().toStdString();
        std::smatch m;
        if (! std::regex_search(text, m, std::regex(R"(<param [^>]*name="Threshold"[^>]*>([^<]*)</param>)")))
            return std::nullopt;
        return juce::String(m[1].str()).getFloatValue();
    }
};
} // namespace

TEST_F(QtractorWindow, TrackPluginListOpensTheWindowWhichPaintsAsTheSnapshotAndADragOnThresholdReachesQtractor)
{
    const auto window = openWindow();
    ASSERT_TRUE(window.has_value()) << "no window after double-clicks at " << pluginInList.toString() << "\n"
                                    << messages().loadFileAsString() << qtractor->output();

    const auto unlike = unlikeTheSnapshot(*x, *window, folder.getFile(), openTimeoutMs);
    EXPECT_TRUE(unlike.isEmpty()) << "the window at rest differs from the snapshot: " << unlike.joinIntoString(", ");

    // A user brings the window to the front before dragging in it.
    ASSERT_TRUE(raise("^Quillora"));
    ASSERT_TRUE(x->drag(*window + thresholdKnobInWindow, { 0, -10 }, 6));
    constexpr float expected = -10.0f + 60.0f / knobSweepPixels * 36.0f; // 60 pixels of 260 move a quarter of the range
    std::optional<float> seen;
    // Each save shows what Qtractor holds by then; it saves again once the value changes.
    waitUntil([&] {
        if (const auto saved = savedThreshold())
            seen = saved;
        return seen && std::abs(*seen - expected) <= 1.0f;
    }, openTimeoutMs);
    ASSERT_TRUE(seen.has_value()) << "Qtractor saved no threshold\n" << session().loadFileAsString();
    EXPECT_NEAR(*seen, expected, 1.0f);
}

// Opened and closed again and again, the window leaves what Qtractor holds as it was: seen
// after a few openings, which fill caches (fonts, the faceplate), and after ten more.
TEST_F(QtractorWindow, TenReopeningsLeaveQtractorsMemoryThreadsAndDescriptorsFlat)
{
    constexpr int warmUp = 3;
    constexpr int openings = 10;
    constexpr long memorySlackKb = 8192;
    constexpr long threadsSlack = 2;
    constexpr long descriptorsSlack = 5;
    const auto reopen = [this](int times) {
        for (int i = 0; i < times; ++i)
        {
            if (! openWindow())
                return "opening " + juce::String(i + 1) + " did not show the window";
            if (! closeWindow())
                return "opening " + juce::String(i + 1) + " did not close";
        }
        return juce::String();
    };
    // Read once two readings a second apart agree on threads and descriptors.
    const auto steady = [this] {
        constexpr int steadyTimeoutMs = 30000;
        Held now = heldBy(qtractor->processId());
        waitUntil([&] {
            juce::Thread::sleep(1000);
            const auto before = std::exchange(now, heldBy(qtractor->processId()));
            return now.threads == before.threads && now.descriptors == before.descriptors;
        }, steadyTimeoutMs);
        return now;
    };

    const auto failed = reopen(warmUp);
    ASSERT_TRUE(failed.isEmpty()) << failed << "\n" << messages().loadFileAsString() << qtractor->output();
    const auto first = steady();
    const auto start = juce::Time::getMillisecondCounter();
    const auto failedLater = reopen(openings);
    ASSERT_TRUE(failedLater.isEmpty()) << failedLater << "\n" << messages().loadFileAsString() << qtractor->output();
    const auto elapsedMs = juce::Time::getMillisecondCounter() - start;
    const auto last = steady();

    std::cout << "Qtractor after " << warmUp << " openings: " << describe(first) << "; after " << openings << " more ("
              << elapsedMs / openings << " ms an opening and closing): " << describe(last) << std::endl;
    EXPECT_LE(last.memoryKb, first.memoryKb + memorySlackKb);
    EXPECT_LE(last.threads, first.threads + threadsSlack);
    EXPECT_LE(last.descriptors, first.descriptors + descriptorsSlack);
}
