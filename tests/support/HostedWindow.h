#pragma once

// The plug-in's window embedded in a host's on a private X server: where it
// is, whether it has painted, the host's windows by name, and what the host
// process holds while it opens and closes it.
#include "tests/support/WindowControls.h"
#include "tests/support/XDisplay.h"

#include <regex>
#include <unistd.h>

inline constexpr int hostedWindowTimeoutMs = 30000;

// The absolute position of the plug-in's 980 × 503 window, the deepest of that size in the X tree.
inline std::optional<juce::Point<int>> editorPosition(const XDisplay& x) { return x.embeddedWindow({ 980, 503 }); }

// Painted: the threshold knob is not the colour of the window's corner.
inline bool editorPainted(const juce::Image& screen, juce::Point<int> window)
{
    const auto knob = window + thresholdKnobInWindow, corner = window + juce::Point<int>(3, 3);
    return screen.isValid() && screen.getPixelAt(knob.x, knob.y) != screen.getPixelAt(corner.x, corner.y);
}

// A window's area on the screen, from xdotool's geometry.
inline std::optional<juce::Rectangle<int>> windowGeometry(const XDisplay& x, const juce::String& window)
{
    const auto text = x.run({ "xdotool", "getwindowgeometry", window }, hostedWindowTimeoutMs).output.toStdString();
    std::smatch m;
    if (! std::regex_search(text, m, std::regex(R"(Position: (-?\d+),(-?\d+)[^\n]*\n\s*Geometry: (\d+)x(\d+))")))
        return std::nullopt;
    return juce::Rectangle<int>(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]));
}

// Waits as waitUntil does, pausing between screenshots: each one takes a core
// for a while, which the host and its audio need to keep up.
inline bool waitWatching(const std::function<bool()>& condition, int timeoutMs)
{
    constexpr int pauseMs = 400;
    return waitUntil([&] {
        juce::Thread::sleep(pauseMs);
        return condition();
    }, timeoutMs);
}

#ifdef QUILLORA_CLI
// What of the window at `window` on the screen still differs from `quillora
// snapshot` once it has had timeoutMs to settle (nothing when it looks alike).
inline juce::StringArray unlikeTheSnapshot(const XDisplay& x, juce::Point<int> window, const juce::File& folder, int timeoutMs)
{
    const auto out = folder.getChildFile("snapshot.png");
    const auto run = runProcess({ "env", "DISPLAY=" + x.display(), QUILLORA_CLI, "snapshot", out.getFullPathName() }, timeoutMs);
    if (run.exitCode != 0)
        return { "quillora snapshot failed: " + run.output };
    const auto snapshot = juce::ImageFileFormat::loadFrom(out);
    juce::StringArray unlike;
    waitWatching([&] {
        unlike = regionsUnlike(x.screenshot(), window, snapshot, 1);
        return unlike.isEmpty();
    }, timeoutMs);
    return unlike;
}
#endif

// What a process holds, read from /proc.
struct Held
{
    long memoryKb = 0; // resident
    long threads = 0;
    long descriptors = 0;
};

inline Held heldBy(pid_t process)
{
    const auto proc = juce::File("/proc").getChildFile(juce::String(process));
    const auto statm = juce::StringArray::fromTokens(proc.getChildFile("statm").loadFileAsString(), " ", "");
    return { static_cast<long>(statm[1].getLargeIntValue() * sysconf(_SC_PAGESIZE) / 1024),
             static_cast<long>(proc.getChildFile("task").getNumberOfChildFiles(juce::File::findDirectories)),
             static_cast<long>(proc.getChildFile("fd").getNumberOfChildFiles(juce::File::findFilesAndDirectories)) };
}

inline juce::String describe(const Held& held)
{
    return "RSS " + juce::String(held.memoryKb) + " kB, " + juce::String(held.threads) + " threads, "
           + juce::String(held.descriptors) + " descriptors";
}
