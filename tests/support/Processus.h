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
