/*
 * Writes the generated demo mix to a WAV file at 48 kHz, after checking the requested duration and
 * the single output name; nothing is generated if either is refused.
 */
#include "tools/audio/DemoMix.h"
#include "tools/audio/WavFiles.h"
#include "tools/commands/Commands.h"

namespace
{
constexpr double demoSampleRate = 48000.0;
constexpr double defaultSeconds = 20.0;
constexpr double longestSeconds = 3600.0;

int runDemoMix(CommandLine& arguments, const juce::String&)
{
    juce::String error;
    const auto secondsText = arguments.takeValue("--seconds", error);
    const double seconds = secondsText ? secondsText->getDoubleValue() : defaultSeconds;
    // Text that reads as 0 is refused here, and so is NaN: the range test is negated because every
    // comparison with NaN is false.
    if (secondsText && ! (seconds > 0.0 && seconds <= longestSeconds))
        return fail("--seconds needs a duration above 0 and up to " + juce::String(longestSeconds), exitUsage);
    const auto files = arguments.positional(error);
    if (error.isNotEmpty() || files.size() != 1)
        return fail(error.isNotEmpty() ? error : "demo-mix needs OUT.wav", exitUsage);

    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile(files[0]);
    if (! writeWav(output, makeDemoMix(demoSampleRate, seconds), demoSampleRate, error))
        return fail(error);
    return exitOk;
}
} // namespace

const Command demoMixCommand {
    "demo-mix",
    "OUT.wav [--seconds S]",
    "write the built-in demo mix (20 s unless told)",
    {},
    PluginUse::none,
    runDemoMix
};
