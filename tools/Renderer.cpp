/*
 * Prepares a plug-in and runs a whole buffer through it in blocks, replacing the audio with the
 * output. Before each block the automation that has come due is applied; afterwards the optional
 * callbacks see the result. preparePlugin has to succeed first, with a block size at least as
 * large as the one rendered with.
 */
#include "tools/Renderer.h"

#include <algorithm>
#include <ctime>

bool preparePlugin(juce::AudioPluginInstance& plugin, int channels, double sampleRate, int blockSize, juce::String& error)
{
    // Any count other than 1 asks for stereo.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    if (! plugin.setBusesLayout(layout))
    {
        error = "the plug-in refuses a " + set.getDescription() + " layout";
        return false;
    }
    plugin.setRateAndBufferSizeDetails(sampleRate, blockSize);
    plugin.prepareToPlay(sampleRate, blockSize);
    return true;
}

namespace
{
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
} // namespace

RenderStatistics renderInPlace(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio, const RenderOptions& options)
{
    RenderStatistics statistics;
    auto automation = options.automation;
    // Sorting is stable, so of two settings of one parameter at the same sample, the later in the
    // list wins.
    std::stable_sort(automation.begin(), automation.end(),
                     [](const TimedSetting& a, const TimedSetting& b) { return a.sample < b.sample; });
    auto nextChange = automation.begin();

    const int total = audio.getNumSamples();
    // processBlock takes inputs and outputs in one buffer, so it needs the widest count; channels
    // the audio lacks go in silent.
    const int channels = std::max({ audio.getNumChannels(), plugin.getTotalNumInputChannels(),
                                    plugin.getTotalNumOutputChannels() });
    juce::AudioBuffer<float> block(channels, options.blockSize);
    juce::AudioBuffer<float> input;
    if (options.onBlock)
        input.setSize(channels, options.blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += options.blockSize)
    {
        // Changes land on block starts only: with blocks of 512, one at sample 600 waits until
        // 1024.
        for (; nextChange != automation.end() && nextChange->sample <= start; ++nextChange)
            nextChange->setting.parameter->setValue(nextChange->setting.value);

        const int length = std::min(options.blockSize, total - start);
        block.setSize(channels, length, false, false, true);
        block.clear();
        for (int c = 0; c < audio.getNumChannels(); ++c)
            block.copyFrom(c, 0, audio, c, start, length);

        if (options.onBlock)
        {
            // The input is saved now because processBlock overwrites block.
            input.setSize(channels, length, false, false, true);
            input.makeCopyOf(block, true);
        }

        midi.clear();
        // Counts this thread's CPU time, so neither waiting nor work on other threads is included.
        const double before = threadCpuSeconds();
        plugin.processBlock(block, midi);
        statistics.processingCpuSeconds += threadCpuSeconds() - before;

        if (options.onBlock)
            options.onBlock(input, block, start);

        for (int c = 0; c < audio.getNumChannels(); ++c)
            audio.copyFrom(c, start, block, c, 0, length);

        // The last block reports exactly 1, as start + length then equals total.
        if (options.progress)
            options.progress(static_cast<double>(start + length) / total);
    }
    return statistics;
}
