/*
 * Runs one offline render: the command line becomes a RenderRequest, the input WAV is read into a
 * buffer, the plug-in is loaded and prepared to match it, and the buffer is processed in place and
 * written out. Starting values are layered in a fixed order, saved state, then --set, then the
 * Auto suggestion, so the later layer wins where two touch the same parameter. Timed changes go to
 * the renderer with its options, and a callback gathers one meter per block for the summary, the
 * CSV and the plot. Failing steps leave their reason in a shared error string and end the command
 * with a failure status.
 */
#include "commun/GardeEtat.h"
#include "tools/audio/GainPlot.h"
#include "tools/audio/Metering.h"
#include "tools/audio/WavFiles.h"
#include "tools/commands/Commands.h"
#include "tools/hosting/AutoAnalysis.h"
#include "tools/hosting/Lv2StateGuard.h"
#include "tools/hosting/PluginLoader.h"
#include "tools/hosting/Renderer.h"

#include <iostream>
#include <unistd.h>

namespace
{
constexpr int defaultBlockSize = 512;
// 65536 samples, the upper bound parseRequest accepts and quotes in its error.
constexpr int largestBlockSize = 1 << 16;

// The command line as parsed, before any file is opened. An optional member stays empty when its
// option is absent, and runRender then skips that step. The settings and automation stay raw text
// because resolving them needs the loaded plug-in's parameters.
struct RenderRequest
{
    juce::File input, output;
    int blockSize = defaultBlockSize;
    std::vector<juce::String> settings;
    std::vector<juce::String> automation;
    std::optional<juce::String> stateIn, stateOut, meterCsv, plotPng;
    bool reportCpu = false;
    bool autoSetting = false;
    juce::String track;
};

// The option reads share one error string that is tested once after them, so nothing read here
// counts until that test has passed.
std::optional<RenderRequest> parseRequest(CommandLine& arguments, juce::String& error)
{
    RenderRequest request;
    const auto block = arguments.takeValue("--block", error);
    request.settings = arguments.takeValues("--set", error);
    request.automation = arguments.takeValues("--at", error);
    request.stateIn = arguments.takeValue("--state-in", error);
    request.stateOut = arguments.takeValue("--state-out", error);
    request.meterCsv = arguments.takeValue("--meter", error);
    request.plotPng = arguments.takeValue("--plot", error);
    request.reportCpu = arguments.takeFlag("--cpu");
    request.autoSetting = arguments.takeFlag("--auto");
    request.track = arguments.takeValue("--track", error).value_or(juce::String());
    const auto files = arguments.positional(error);
    if (error.isNotEmpty())
        return std::nullopt;
    if (files.size() != 2)
    {
        error = "render needs IN.wav and OUT.wav";
        return std::nullopt;
    }
    if (block)
    {
        request.blockSize = block->getIntValue();
        // The digit test refuses "12x", which getIntValue would read as 12. An empty value passes
        // the digit test but reads as 0, so the lower bound refuses it.
        if (! block->containsOnly("0123456789") || request.blockSize < 1 || request.blockSize > largestBlockSize)
        {
            error = "--block needs a whole number from 1 to " + juce::String(largestBlockSize);
            return std::nullopt;
        }
    }
    // getChildFile resolves a relative path against the working directory and takes an absolute
    // path as it stands.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    request.input = cwd.getChildFile(files[0]);
    request.output = cwd.getChildFile(files[1]);
    return request;
}

// Splits at the first colon only: "48000:gain=-3" gives sample 48000 and hands "gain=-3" to
// parseParameterSetting, so later colons stay in the setting.
std::optional<TimedSetting> parseTimedSetting(juce::AudioProcessor& plugin, const juce::String& text, juce::String& error)
{
    const auto sample = text.upToFirstOccurrenceOf(":", false, false);
    // Without a colon the whole text comes back as the sample, so a bare "48000" would pass the
    // digit test; hence the separate test for the colon. containsOnly also accepts an empty
    // string, hence isEmpty.
    if (! text.containsChar(':') || sample.isEmpty() || ! sample.containsOnly("0123456789"))
    {
        error = "expected SAMPLE:ID=VALUE, got \"" + text + "\"";
        return std::nullopt;
    }
    const auto setting = parseParameterSetting(plugin, text.fromFirstOccurrenceOf(":", false, false), error);
    if (! setting)
        return std::nullopt;
    return TimedSetting { sample.getLargeIntValue(), *setting };
}

juce::File cwdFile(const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile(path); }

bool writeText(const juce::File& file, const juce::String& text, juce::String& error)
{
    if (file.replaceWithText(text))
        return true;
    error = "cannot write " + file.getFullPathName();
    return false;
}

// Half a second of CPU for 60 s of audio prints 500.00 ms, 8.333 ms per second and 120x realtime.
// A CPU time of zero prints 0x instead of dividing by it.
void printCpu(double cpuSeconds, double audioSeconds)
{
    const double msPerSecond = cpuSeconds * 1000.0 / audioSeconds;
    std::cout << "cpu: " << juce::String(cpuSeconds * 1000.0, 2) << " ms inside the plug-in for " << juce::String(audioSeconds, 1)
              << " s of audio (" << juce::String(msPerSecond, 3) << " ms per second, "
              << (cpuSeconds > 0.0 ? juce::roundToInt(audioSeconds / cpuSeconds) : 0) << "x realtime)" << std::endl;
}

// Redraws only when the percentage moves: a long file has many blocks.
void drawProgress(double fraction)
{
    // Kept between calls; -1 matches no percentage, so the first 0% is drawn.
    static int shown = -1;
    const int percent = static_cast<int>(fraction * 100.0);
    if (percent == shown)
        return;
    shown = percent;
    constexpr int width = 40;
    // At 0.5 this gives 20 hashes and 20 spaces. The fraction has to stay within 0 to 1, or one of
    // the two lengths turns negative before its cast to size_t.
    const int filled = static_cast<int>(fraction * width);
    std::cerr << "\r[" << std::string(static_cast<size_t>(filled), '#') << std::string(static_cast<size_t>(width - filled), ' ')
              << "] " << percent << "%" << std::flush;
    if (fraction >= 1.0)
        std::cerr << "\n";
}

int runRender(CommandLine& arguments, const juce::String& pluginPath)
{
    juce::String error;
    const auto request = parseRequest(arguments, error);
    if (! request)
        return fail(error, exitUsage);

    // Read before the plug-in is loaded, because loading and preparing it need the file's sample
    // rate and channel count.
    auto audio = readWav(request->input, error);
    if (! audio)
        return fail(error);

    PluginLoader loader;
    auto plugin = loader.load(pluginPath, audio->sampleRate, request->blockSize, error);
    if (plugin == nullptr)
        return fail(error);
    if (! preparePlugin(*plugin, audio->samples.getNumChannels(), audio->sampleRate, request->blockSize, error))
        return fail(error);

    // Restored before the other settings, so that the state cannot overwrite values given on the
    // command line.
    if (request->stateIn)
    {
        juce::MemoryBlock state;
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(*request->stateIn);
        // An empty file can be read without error but holds no state, so it is refused as well.
        if (! file.loadFileAsData(state) || state.isEmpty())
            return fail("cannot read the state file " + file.getFullPathName());
        // JUCE's VST3 hosting parses the file as XML before the plug-in sees
        // it; JUCE's LV2 hosting parses it as Turtle.
        const bool isLv2 = plugin->getPluginDescription().pluginFormatName == "LV2";
        if (isLv2 ? ! lv2StateWithinBounds(state) : ! etatSansDanger(state.getData(), static_cast<int>(state.getSize())))
            return fail("the state file " + file.getFullPathName() + " is damaged or not a saved state");
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }

    RenderOptions options;
    options.blockSize = request->blockSize;
    for (const auto& text : request->settings)
    {
        const auto setting = parseParameterSetting(*plugin, text, error);
        if (! setting)
            return fail(error);
        // setValue takes the normalised 0 to 1 value. Settings are applied in list order, so an ID
        // given twice ends with its last value.
        setting->parameter->setValue(setting->value);
    }
    if (request->autoSetting)
    {
        // Has to run before renderInPlace, which overwrites these samples with the plug-in's
        // output.
        const auto suggestion = analyseLikeThePlugin(*audio, request->track);
        if (suggestion.erreur.isNotEmpty())
            return fail("Auto: " + suggestion.erreur);
        if (! applyResult(*plugin, suggestion, error))
            return fail(error);
        std::cout << suggestion.message << std::endl;
    }
    // Only parsed here, so a malformed entry ends the command before any rendering. By the
    // option's help, with blocks of 512 a change at sample 1000 takes effect from the block
    // starting at 1024.
    for (const auto& text : request->automation)
    {
        const auto change = parseTimedSetting(*plugin, text, error);
        if (! change)
            return fail(error);
        options.automation.push_back(*change);
    }
    // The bar relies on carriage returns, so it is drawn only when stderr is a terminal and stays
    // out of redirected logs.
    if (isatty(STDERR_FILENO))
        options.progress = drawProgress;

    std::vector<BlockMeter> meters;
    // The division rounds down, so one is added for a partial last block: 1000 samples in blocks
    // of 512 need 1 + 1 = 2 meters.
    meters.reserve(static_cast<size_t>(audio->samples.getNumSamples() / request->blockSize + 1));
    const int channels = audio->samples.getNumChannels();
    const double sampleRate = audio->sampleRate;
    // Captures locals by reference, so meters, channels and sampleRate must outlive the render.
    // The block's start is turned from samples into seconds: 24000 at 48000 Hz becomes 0.5.
    options.onBlock = [&](const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, juce::int64 start) {
        meters.push_back(measureBlock(in, out, channels, static_cast<double>(start) / sampleRate));
    };

    // From here on the buffer holds the output; what is known of the input's level survives only
    // in the meters.
    const auto statistics = renderInPlace(*plugin, audio->samples, options);
    plugin->releaseResources();

    // Written before the optional outputs, so a failing CSV, plot or state file still leaves the
    // rendered audio on disk.
    if (! writeWav(request->output, audio->samples, audio->sampleRate, error))
        return fail(error);

    const double seconds = audio->samples.getNumSamples() / sampleRate;
    const auto summary = summarise(meters);
    std::cout << request->output.getFileName() << ": " << juce::String(seconds, 1) << " s, gain reduction peak "
              << juce::String(summary.peakReductionDb, 1) << " dB, average " << juce::String(summary.averageReductionDb, 1)
              << " dB" << std::endl;
    if (request->reportCpu)
        printCpu(statistics.processingCpuSeconds, seconds);

    if (request->meterCsv && ! writeText(cwdFile(*request->meterCsv), metersAsCsv(meters), error))
        return fail(error);
    if (request->plotPng)
    {
        const auto title = request->input.getFileName() + " through " + plugin->getName();
        if (! writePng(cwdFile(*request->plotPng), drawGainPlot(meters, title), error))
            return fail(error);
    }

    if (request->stateOut)
    {
        juce::MemoryBlock state;
        // Read after the render, so the saved state reflects the timed changes as well as the
        // starting values.
        plugin->getStateInformation(state);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(*request->stateOut);
        if (! file.replaceWithData(state.getData(), state.getSize()))
            return fail("cannot write the state file " + file.getFullPathName());
    }
    return exitOk;
}
} // namespace

// The help text repeats the default of 512 by hand, so it has to change together with
// defaultBlockSize.
const Command renderCommand {
    "render",
    "IN.wav OUT.wav [options]",
    "process a WAV file through the plug-in",
    { { "--block N", "block size in samples (default 512)" },
      { "--set ID=VALUE", "set a parameter before rendering (repeatable)" },
      { "--at SAMPLE:ID=VALUE", "set a parameter from the first block starting at or after SAMPLE" },
      { "--state-in FILE", "load a saved plug-in state before rendering" },
      { "--state-out FILE", "save the plug-in state after rendering" },
      { "--meter FILE.csv", "per block: time, input and output peak (dBFS), gain change (dB)" },
      { "--plot FILE.png", "a picture of input level, output level and gain change" },
      { "--cpu", "print the CPU time spent inside the plug-in's processing" },
      { "--auto [--track NAME]", "apply the Auto setting's suggestion for this file first" } },
    PluginUse::loads,
    runRender
};
