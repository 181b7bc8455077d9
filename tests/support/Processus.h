#pragma once

#include <juce_core/juce_core.h>

// A second process, bounded in time: its exit code (-1 when it had to be
// killed or could not start) and its output, stdout and stderr together.
struct ProcessRun
{
    int exitCode = -1;
    juce::String output;
};

inline ProcessRun runProcess(const juce::StringArray& command, int timeoutMs)
{
    juce::ChildProcess process;
    ProcessRun run;
    if (! process.start(command))
        return run;
    run.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish(timeoutMs))
        run.exitCode = static_cast<int>(process.getExitCode());
    else
        process.kill();
    return run;
}
