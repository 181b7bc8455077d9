#pragma once

// A private X server for window tests: Xvfb on a display number it picks
// itself (-displayfd), an optional XSETTINGS daemon for the desktop theme,
// background processes with their output in a file, and screenshots.
// Every wait is bounded; everything started is stopped by its destructor.
#include "tests/support/Processus.h"

#include <juce_graphics/juce_graphics.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

extern char** environ;

// A child process whose stdout and stderr go to a file.
class BackgroundProcess
{
public:
    // extraFd, when not -1, is handed to the child as descriptor 3.
    BackgroundProcess(const juce::StringArray& command, const juce::File& output, const juce::String& display,
                      int extraFd = -1)
    {
        juce::StringArray environment;
        for (char** e = environ; *e != nullptr; ++e)
            if (! juce::String(*e).startsWith("DISPLAY="))
                environment.add(*e);
        if (display.isNotEmpty())
            environment.add("DISPLAY=" + display);

        std::vector<char*> argv, envp;
        for (auto& a : command)
            argv.push_back(const_cast<char*>(a.toRawUTF8()));
        argv.push_back(nullptr);
        for (auto& e : environment)
            envp.push_back(const_cast<char*>(e.toRawUTF8()));
        envp.push_back(nullptr);
        const auto* path = output.getFullPathName().toRawUTF8();

        pid = fork();
        if (pid == 0)
        {
            // Only async-signal-safe calls until exec. The child dies with the
            // test process, even when that one is killed or exits abruptly.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || (extraFd != -1 && dup2(extraFd, 3) < 0))
                _exit(127);
            execvpe(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        logFile = output;
    }

    ~BackgroundProcess() { stop(); }

    bool started() const { return pid > 0; }
    pid_t processId() const { return pid; }
    juce::String output() const { return logFile.loadFileAsString(); }

    void signal(int number) const
    {
        if (pid > 0)
            ::kill(pid, number);
    }

    // The exit status once the process has ended within the time, else nothing.
    std::optional<int> waitForExit(int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
        while (pid > 0)
        {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (juce::Time::getMillisecondCounter() >= end)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return exitStatus;
    }

    // Terminates the process, killing it if it does not end within two seconds.
    void stop()
    {
        constexpr int graceMs = 2000;
        if (pid <= 0)
            return;
        signal(SIGTERM);
        if (! waitForExit(graceMs))
        {
            signal(SIGKILL);
            waitForExit(graceMs);
        }
    }

private:
    pid_t pid = -1;
    std::optional<int> exitStatus;
    juce::File logFile;
};

// Waits until the condition holds, within the time.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Waits until a file holds a text, within the time.
inline bool waitForText(const juce::File& file, const juce::String& text, int timeoutMs)
{
    return waitUntil([&] { return file.loadFileAsString().contains(text); }, timeoutMs);
}

// Xvfb on a free display, with an XSETTINGS daemon when a theme name is given.
// The server keeps its state when its last client leaves (-noreset), so that
// resources set with xrdb stay for the clients that come later.
class XDisplay
{
public:
    static constexpr int startTimeoutMs = 30000;

    explicit XDisplay(const juce::String& themeName = {}, const juce::String& screen = "1280x800x24")
    {
        int fds[2];
        if (! folder.getFile().createDirectory() || pipe2(fds, O_CLOEXEC) != 0)
            return;
        server = std::make_unique<BackgroundProcess>(
            juce::StringArray { "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset" },
            folder.getFile().getChildFile("xvfb.log"), juce::String(), fds[1]);
        close(fds[1]);
        name = readDisplayNumber(fds[0]);
        close(fds[0]);
        if (name.isEmpty() || themeName.isEmpty())
            return;

        settingsFile = folder.getFile().getChildFile("xsettingsd.conf");
        setTheme(themeName);
        const auto log = folder.getFile().getChildFile("xsettingsd.log");
        settings = std::make_unique<BackgroundProcess>(
            juce::StringArray { "xsettingsd", "-c", settingsFile.getFullPathName() }, log, name);
        if (! waitForText(log, "Took ownership", startTimeoutMs))
            settings.reset();
    }

    ~XDisplay()
    {
        settings.reset();
        server.reset();
        folder.getFile().deleteRecursively();
    }

    bool ready() const { return name.isNotEmpty() && (settingsFile == juce::File() || settings != nullptr); }

    // Real input events on this display, as a user's hand gives them; xdotool's output when it fails.
    std::optional<juce::String> xdotool(const juce::StringArray& arguments) const
    {
        juce::StringArray command { "xdotool" };
        command.addArray(arguments);
        const auto result = run(command, startTimeoutMs);
        return result.exitCode == 0 ? std::nullopt : std::optional<juce::String>(result.output);
    }

    // Presses the left button at a screen point, moves it a step at a time, releases it.
    bool drag(juce::Point<int> from, juce::Point<int> step, int steps) const
    {
        const auto succeeds = [this](const juce::StringArray& arguments) { return ! xdotool(arguments).has_value(); };
        const auto moveTo = [&](juce::Point<int> at) {
            return succeeds({ "mousemove", "--sync", juce::String(at.x), juce::String(at.y) });
        };
        bool done = moveTo(from) && succeeds({ "mousedown", "1" });
        for (int i = 1; done && i <= steps; ++i)
            done = moveTo(from + step * i);
        return succeeds({ "mouseup", "1" }) && done;
    }
    const juce::String& display() const { return name; }

    // Changes the desktop's theme name, as a desktop's settings panel does.
    void setTheme(const juce::String& themeName)
    {
        settingsFile.replaceWithText("Net/ThemeName \"" + themeName + "\"\n");
        if (settings != nullptr)
            settings->signal(SIGHUP);
    }

    // Sets X resources ("Xft.dpi: 192"), as a desktop session does with xrdb.
    bool setResources(const juce::String& resources) const
    {
        const auto file = folder.getFile().getChildFile("Xresources");
        if (! file.replaceWithText(resources))
            return false;
        return run({ "xrdb", "-merge", file.getFullPathName() }, startTimeoutMs).exitCode == 0;
    }

    // A window manager (openbox) on this display, once it has started; nothing if it never does.
    std::unique_ptr<BackgroundProcess> startWindowManager(const juce::File& log) const
    {
        auto manager = launchWindowManager(log);
        return waitForWindowManager(log) ? std::move(manager) : nullptr;
    }

    // Openbox, started with a command that it runs once it has started (beside its log).
    std::unique_ptr<BackgroundProcess> launchWindowManager(const juce::File& log) const
    {
        const auto started = startedFile(log);
        started.deleteFile();
        return std::make_unique<BackgroundProcess>(
            juce::StringArray { "openbox", "--sm-disable", "--startup", "touch '" + started.getFullPathName() + "'" }, log,
            name);
    }

    // Openbox 3.6.1 claims the screen (_NET_SUPPORTING_WM_CHECK) before it has
    // started: a window mapped in between is read into openbox's own event queue
    // while it starts, and its main loop, which only asks Xlib, sleeps with it
    // there until some other event comes. Its startup command runs after that read.
    bool waitForWindowManager(const juce::File& log) const
    {
        return waitUntil([started = startedFile(log)] { return started.existsAsFile(); }, startTimeoutMs);
    }

    // A command run against this display (xdotool, xwininfo), bounded in time.
    ProcessRun run(const juce::StringArray& command, int timeoutMs, bool withStderr = true) const
    {
        juce::StringArray withDisplay { "env", "DISPLAY=" + name };
        withDisplay.addArray(command);
        return runProcess(withDisplay, timeoutMs, withStderr);
    }

    // The absolute position of the deepest window of a size (a plug-in's, embedded in its
    // host's), among the descendants of a window (the root's when none is named), if any.
    std::optional<juce::Point<int>> embeddedWindow(juce::Point<int> size, const juce::String& ancestor = {}) const
    {
        // xwininfo given no valid id waits for a click on the window to describe.
        if (ancestor.isNotEmpty() && ! isWindowId(ancestor))
            return std::nullopt;
        juce::StringArray command { "xwininfo", "-tree" };
        command.addArray(ancestor.isEmpty() ? juce::StringArray { "-root" } : juce::StringArray { "-id", ancestor });
        const auto tree = run(command, startTimeoutMs).output.toStdString();
        const std::regex window("\\s" + std::to_string(size.x) + "x" + std::to_string(size.y)
                                + R"(\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))");
        std::optional<juce::Point<int>> deepest;
        for (std::sregex_iterator it(tree.begin(), tree.end(), window), end; it != end; ++it)
            deepest = juce::Point<int>(std::stoi((*it)[1]), std::stoi((*it)[2]));
        return deepest;
    }

    // The first shown window whose name matches a regular expression, if any. A window
    // that goes while xdotool looks makes it print an X error: that is no window.
    juce::String shownWindow(const juce::String& pattern) const
    {
        constexpr bool withStderr = false;
        juce::StringArray found;
        found.addLines(run({ "xdotool", "search", "--onlyvisible", "--name", pattern }, startTimeoutMs, withStderr).output);
        for (const auto& line : found)
            if (isWindowId(line.trim()))
                return line.trim();
        return {};
    }

    static bool isWindowId(const juce::String& id)
    {
        const auto hex = id.startsWith("0x") ? id.substring(2) : juce::String();
        return id.isNotEmpty() && (id.containsOnly("0123456789") || (hex.isNotEmpty() && hex.containsOnly("0123456789abcdefABCDEF")));
    }

    struct WindowInfo
    {
        juce::Rectangle<int> area; // on the screen
        bool viewable;
    };

    // Where a window is on the screen, its size and whether it shows, as xwininfo
    // reads them ("0x..." id); nothing once the window is gone.
    std::optional<WindowInfo> windowInfo(const juce::String& id) const
    {
        const auto info = run({ "xwininfo", "-id", id }, startTimeoutMs).output;
        if (! info.contains("Absolute upper-left X:") || ! info.contains("Height:"))
            return std::nullopt;
        const auto field = [&info](const char* label) { return info.fromFirstOccurrenceOf(label, false, false).trim().getIntValue(); };
        return WindowInfo { { field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"), field("Height:") },
                            info.contains("Map State: IsViewable") };
    }

    // The whole screen, read back with xwd.
    juce::Image screenshot() const
    {
        juce::ChildProcess xwd;
        if (! xwd.start(juce::StringArray { "env", "DISPLAY=" + name, "xwd", "-root", "-silent" }, juce::ChildProcess::wantStdOut))
            return {};
        juce::MemoryOutputStream data;
        char buffer[65536];
        for (;;)
        {
            const int n = xwd.readProcessOutput(buffer, sizeof(buffer));
            if (n <= 0)
                break;
            data.write(buffer, static_cast<size_t>(n));
        }
        xwd.waitForProcessToFinish(startTimeoutMs);
        return decodeXwd(data.getMemoryBlock());
    }

private:
    static juce::File startedFile(const juce::File& log) { return log.getSiblingFile(log.getFileName() + ".started"); }

    static juce::String readDisplayNumber(int fd)
    {
        juce::String text;
        pollfd p { fd, POLLIN, 0 };
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(startTimeoutMs);
        while (! text.endsWithChar('\n') && juce::Time::getMillisecondCounter() < end)
        {
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c = 0;
            if (read(fd, &c, 1) != 1)
                break;
            text += juce::String::charToString(c);
        }
        return text.trim().containsOnly("0123456789") && text.trim().isNotEmpty() ? ":" + text.trim() : juce::String();
    }

    // An XWD dump of a 24-bit TrueColor screen: big-endian header, colour map, pixels.
    static juce::Image decodeXwd(const juce::MemoryBlock& data)
    {
        constexpr size_t headerWords = 25;
        if (data.getSize() < headerWords * 4)
            return {};
        const auto* bytes = static_cast<const juce::uint8*>(data.getData());
        const auto word = [bytes](size_t i) { return juce::ByteOrder::bigEndianInt(bytes + 4 * i); };
        const auto headerSize = word(0), width = word(4), height = word(5);
        const bool lsbFirst = word(7) == 0;
        const auto bitsPerPixel = word(11), bytesPerLine = word(12), colours = word(19);
        const size_t pixelBytes = bitsPerPixel / 8;
        const size_t start = headerSize + colours * 12;
        if (pixelBytes < 3 || start + static_cast<size_t>(bytesPerLine) * height > data.getSize())
            return {};
        juce::Image image(juce::Image::RGB, static_cast<int>(width), static_cast<int>(height), false);
        for (juce::uint32 y = 0; y < height; ++y)
            for (juce::uint32 x = 0; x < width; ++x)
            {
                const auto* p = bytes + start + static_cast<size_t>(y) * bytesPerLine + x * pixelBytes;
                const auto rgb = lsbFirst ? (juce::uint32(p[2]) << 16 | juce::uint32(p[1]) << 8 | p[0])
                                          : (juce::uint32(p[pixelBytes - 3]) << 16 | juce::uint32(p[pixelBytes - 2]) << 8
                                             | p[pixelBytes - 1]);
                image.setPixelAt(static_cast<int>(x), static_cast<int>(y), juce::Colour(0xff000000 | rgb));
            }
        return image;
    }

    juce::TemporaryFile folder;
    std::unique_ptr<BackgroundProcess> server;
    std::unique_ptr<BackgroundProcess> settings;
    juce::File settingsFile;
    juce::String name;
};
