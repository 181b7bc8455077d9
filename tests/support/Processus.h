#pragma once

#include <juce_core/juce_core.h>

// A second process, bounded in time: its exit code (-1 when it had to be
// killed or could not start) and its output, stdout and stderr together
// unless told otherwise.
struct ProcessRun
{
    int exitCode = -1;
    juce::String output;
};

inline ProcessRun runProcess(const juce::StringArray& command, int timeoutMs, bool withStderr = true)
{
    juce::ChildProcess process;
    ProcessRun run;
    const int streams = juce::ChildProcess::wantStdOut | (withStderr ? juce::ChildProcess::wantStdErr : 0);
    if (! process.start(command, streams))
        return run;
    run.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish(timeoutMs))
        run.exitCode = static_cast<int>(process.getExitCode());
    else
        process.kill();
    return run;
}

// One line for a console program's stdin, given once its output shows a text.
struct ConsoleLine
{
    juce::String once; // empty: at once
    juce::String line;
};

// A shell command that runs a console program with its output in a temporary
// file, and types each line into its stdin once that output shows the line's
// cue (or the cue's wait, a tenth of a second at a time, runs out). The whole
// output is printed when the program ends, with its exit status.
inline juce::StringArray consoleScript(const juce::StringArray& program, const std::vector<ConsoleLine>& lines, int cueTimeoutMs)
{
    const auto quoted = [](const juce::String& text) { return "'" + text.replace("'", "'\\''") + "'"; };
    juce::StringArray words;
    for (const auto& word : program)
        words.add(quoted(word));
    const auto tenths = juce::String(cueTimeoutMs / 100);
    juce::String typing;
    for (const auto& l : lines)
    {
        if (l.once.isNotEmpty())
            typing << "n=0; until grep -qF -- " << quoted(l.once) << " \"$log\" || [ $n -ge " << tenths
                   << " ]; do sleep 0.1; n=$((n+1)); done; ";
        typing << "echo " << quoted(l.line) << "; ";
    }
    return { "/bin/sh", "-c",
             "log=$(mktemp); (" + typing + ") | " + words.joinIntoString(" ") + " >\"$log\" 2>&1; status=$?; cat \"$log\"; rm -f \"$log\"; exit $status" };
}
