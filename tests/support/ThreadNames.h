#pragma once

// Thread names as Linux shows them (in top, gdb, crash reports). A thread
// never named, or named beyond Linux's 15 characters, shows its creator's
// name, which for a plug-in is the host's.
#include <juce_core/juce_core.h>

#include <optional>

#include <sys/syscall.h>
#include <unistd.h>

inline juce::String linuxThreadName(const juce::File& task) { return task.getChildFile("comm").loadFileAsString().trim(); }

inline juce::String currentThreadName()
{
    return linuxThreadName(juce::File("/proc/self/task").getChildFile(juce::String(static_cast<long>(syscall(SYS_gettid)))));
}

// The threads of this process, other than its main one, that show the
// process's own name: "name (id)".
inline juce::StringArray threadsShowingTheProcessName()
{
    const auto processName = linuxThreadName(juce::File("/proc/self"));
    const auto mainId = juce::String(static_cast<long>(getpid()));
    juce::StringArray unnamed;
    for (const auto& task : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
        if (task.getFileName() != mainId && linuxThreadName(task) == processName)
            unnamed.add(processName + " (" + task.getFileName() + ")");
    return unnamed;
}

inline juce::StringArray linuxThreadNames()
{
    juce::StringArray names;
    for (const auto& task : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
        names.add(linuxThreadName(task));
    return names;
}

// How many times the threads of this process named threadName (every thread, when
// no name is given) have gone to sleep so far (their voluntary context switches: each
// wake-up counts once, and a busy machine preempting them adds none), or nothing
// while no thread has that name.
inline std::optional<long> threadWakeUps(const juce::String& threadName = {})
{
    std::optional<long> total;
    for (const auto& task : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
    {
        if (threadName.isNotEmpty() && linuxThreadName(task) != threadName)
            continue;
        juce::StringArray lines;
        lines.addLines(task.getChildFile("status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith("voluntary_ctxt_switches:"))
                total = total.value_or(0) + static_cast<long>(line.fromFirstOccurrenceOf(":", false, false).trim().getLargeIntValue());
    }
    return total;
}
