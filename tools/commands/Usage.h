#pragma once

#include "tools/commands/CommandLine.h"

#include <vector>

// Exit statuses of every command.
enum ExitStatus
{
    exitOk = 0,
    exitFailure = 1,
    exitUsage = 2
};

// Prints "quillora: message" on stderr and returns the status.
int fail(const juce::String& message, int status = exitFailure);

// One line of a command's options: an empty option continues the line above.
struct OptionUsage
{
    const char* option;
    const char* description;
};

// Whether the command loads the plug-in, so that --plugin belongs to its usage.
enum class PluginUse
{
    loads,
    none
};

// A command: how it is called, what its usage says, and the code that runs it.
struct Command
{
    const char* name;
    const char* arguments; // what follows the name on the command line
    const char* summary; // one line, or several separated by '\n'
    std::vector<OptionUsage> options; // those the arguments do not spell out
    PluginUse pluginUse;
    int (*run)(CommandLine& arguments, const juce::String& pluginPath);
};

// Every command with its options, as `quillora --help` prints them.
juce::String overviewUsage(const std::vector<const Command*>& commands);

// One command's own usage, as `quillora COMMAND --help` prints it.
juce::String commandUsage(const Command& command);
