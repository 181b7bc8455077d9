#include "tools/commands/Commands.h"
#include "tools/hosting/PluginLoader.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
constexpr const char* usage = R"(usage: quillora COMMAND [--plugin PATH] ...

commands:
  info [--json]                      identity, layouts, programs and parameters of the plug-in
  render IN.wav OUT.wav [options]    process a WAV file through the plug-in
      --block N                      block size in samples (default 512)
      --set ID=VALUE                 set a parameter before rendering (repeatable)
      --at SAMPLE:ID=VALUE           set a parameter from the first block starting at or after SAMPLE
      --state-in FILE                load a saved plug-in state before rendering
      --state-out FILE               save the plug-in state after rendering
      --meter FILE.csv               per block: time, input and output peak (dBFS), gain change (dB)
      --plot FILE.png                a picture of input level, output level and gain change
      --cpu                          print the CPU time spent inside the plug-in's processing
      --auto [--track NAME]          apply the Auto setting's suggestion for this file first
  play IN.wav [options]              play a file through the plug-in in real time, as a DAW does
      --loop                         start again at the end of the file
      --seconds S                    stop after S seconds
      --block N                      block size in samples (default 512)
      --track NAME                   the track name the host reports
      --set ID=VALUE                 set a parameter before playing (repeatable)
                                     every change the plug-in reports prints "param ID = TEXT"
      --editor                       open the plug-in's window while playing; closing it stops
  leader [--port P] [--seconds S] [--json]
                                     a leader of the local link: a live table of members; commands
                                     on stdin: list, set N ID VALUE, setn N ID VALUE, quit
  analyse IN.wav [--track NAME] [--json]
                                     the Auto setting's analysis of a file, as the plug-in makes it
  demo-mix OUT.wav [--seconds S]     write the built-in demo mix (20 s unless told)
  snapshot OUT.png [--theme dark|light] [--scale 1|2]
                                     a picture of the plug-in's window (the system's theme and
                                     980 x 503 pixels unless told), made without a display

--plugin PATH   a VST3 bundle, or lv2:URI for an installed LV2 plug-in
                (default: the bundle beside this program, else ~/.vst3/Quillora.vst3)
)";
} // namespace

int fail(const juce::String& message, int status)
{
    std::cerr << "quillora: " << message << std::endl;
    return status;
}

int main(int argc, char* argv[])
{
    std::vector<juce::String> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(juce::CharPointer_UTF8(argv[i]));

    if (arguments.empty() || arguments.front() == "--help" || arguments.front() == "-h" || arguments.front() == "help")
    {
        std::cout << usage;
        return arguments.empty() ? exitUsage : exitOk;
    }

    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    const auto command = arguments.front();
    CommandLine commandLine({ arguments.begin() + 1, arguments.end() });
    juce::String error;
    const auto pluginPath = commandLine.takeValue("--plugin", error).value_or(PluginLoader::defaultPluginPath());
    if (error.isNotEmpty())
        return fail(error, exitUsage);

    if (command == "info")
        return runInfo(commandLine, pluginPath);
    if (command == "render")
        return runRender(commandLine, pluginPath);
    if (command == "demo-mix")
        return runDemoMix(commandLine);
    if (command == "play")
        return runPlay(commandLine, pluginPath);
    if (command == "leader")
        return runLeader(commandLine);
    if (command == "analyse")
        return runAnalyse(commandLine);
    if (command == "snapshot")
        return runSnapshot(commandLine);

    std::cerr << usage;
    return fail("unknown command " + command, exitUsage);
}
