/*
 * Writes the generated demo mix to the single WAV path given; wrong arguments return the usage
 * exit code.
 */
#include "tools/Commands.h"
#include "tools/DemoMix.h"
#include "tools/WavFiles.h"

namespace
{
constexpr double demoSampleRate = 48000.0;
}

int runDemoMix(CommandLine& arguments)
{
    juce::String error;
    const auto files = arguments.positional(error);
    if (error.isNotEmpty() || files.size() != 1)
        return fail(error.isNotEmpty() ? error : "demo-mix needs OUT.wav", exitUsage);

    // A relative path resolves against the working directory; an absolute one is kept.
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile(files[0]);
    if (! writeWav(output, makeDemoMix(demoSampleRate), demoSampleRate, error))
        return fail(error);
    return exitOk;
}
