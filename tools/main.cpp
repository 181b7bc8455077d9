#include "tools/commands/Commands.h"
#include "tools/hosting/PluginLoader.h"

#include <juce_events/juce_events.h>

#include <iostream>

#if JUCE_WINDOWS
#include <windows.h>
#endif

namespace
{
// Every command, in the order the overview lists them.
const std::vector<const Command*> commands { &infoCommand,    &renderCommand,  &playCommand,    &leaderCommand,
                                             &analyseCommand, &demoMixCommand, &snapshotCommand, &accessibilityCommand };

const Command* findCommand(const juce::String& name)
{
    for (const auto* command : commands)
        if (name == command->name)
            return command;
    return nullptr;
}

#if JUCE_WINDOWS
// Per-monitor DPI awareness, as DAWs declare it: the host's windows keep their
// physical pixels on a high-DPI monitor instead of being stretched by Windows.
// JUCE's hosting still passes the plug-in a scale of 1 outside a JUCE
// application; the plug-in's window takes the DPI Windows gives it. The first
// context that Windows accepts wins; then the system's DPI at least. (Wine 8
// starts every process per-monitor aware, knows no V2 and refuses V1 as
// already set.)
void declareDpiAwareness()
{
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const auto setContext =
        reinterpret_cast<SetContext>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    for (const auto context : { DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE })
        if (setContext != nullptr && setContext(context))
            return;
    SetProcessDPIAware();
}
#else
void declareDpiAwareness() {}
#endif

bool asksForHelp(const juce::String& argument) { return argument == "--help" || argument == "-h"; }

int unknownCommand(const juce::String& name)
{
    std::cerr << overviewUsage(commands);
    return fail("unknown command " + name, exitUsage);
}

// `quillora [help|--help|-h] [COMMAND]`: the overview, or the command's own usage.
int printHelp(const std::vector<juce::String>& arguments)
{
    if (arguments.size() < 2)
    {
        std::cout << overviewUsage(commands);
        return arguments.empty() ? exitUsage : exitOk;
    }
    const auto* command = findCommand(arguments[1]);
    if (command == nullptr)
        return unknownCommand(arguments[1]);
    std::cout << commandUsage(*command);
    return exitOk;
}
} // namespace

int main(int argc, char* argv[])
{
    std::vector<juce::String> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(juce::CharPointer_UTF8(argv[i]));

    if (arguments.empty() || asksForHelp(arguments.front()) || arguments.front() == "help")
        return printHelp(arguments);

    const auto* command = findCommand(arguments.front());
    if (command == nullptr)
        return unknownCommand(arguments.front());
    CommandLine commandLine({ arguments.begin() + 1, arguments.end() });
    if (commandLine.takeFlag("--help") || commandLine.takeFlag("-h"))
    {
        std::cout << commandUsage(*command);
        return exitOk;
    }

    declareDpiAwareness(); // before the first window, the host's or the plug-in's
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::String error;
    const auto pluginPath = commandLine.takeValue("--plugin", error).value_or(PluginLoader::defaultPluginPath());
    if (error.isNotEmpty())
        return fail(error, exitUsage);
    return command->run(commandLine, pluginPath);
}
