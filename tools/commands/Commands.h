#pragma once

#include "tools/commands/CommandLine.h"

// Exit statuses of every subcommand.
enum ExitStatus
{
    exitOk = 0,
    exitFailure = 1,
    exitUsage = 2
};

int runInfo(CommandLine& arguments, const juce::String& pluginPath);
int runRender(CommandLine& arguments, const juce::String& pluginPath);
int runDemoMix(CommandLine& arguments);
int runPlay(CommandLine& arguments, const juce::String& pluginPath);
int runLeader(CommandLine& arguments);
int runAnalyse(CommandLine& arguments);
int runSnapshot(CommandLine& arguments);

// Prints "quillora: message" on stderr and returns the status.
int fail(const juce::String& message, int status = exitFailure);
