#include "tools/hosting/Renderer.h"

#include <algorithm>
#include <ctime>

namespace
{
bool tryLayout(juce::AudioPluginInstance& plugin, const juce::AudioChannelSet& set)
{
    auto layout = plugin.getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;
    layout.inputBuses.getReference(0) = set;
    layout.outputBuses.getReference(0) = set;
    return plugin.setBusesLayout(layout);
}
} // namespace

bool preparePlugin(juce::AudioPluginInstance& plugin, int channels, double sampleRate, int blockSize, juce::String& error)
{
    // Plug-ins without named layouts (LV2 ports, for one) take discrete
    // channels; one with fixed ports and a side-chain keeps its own layout,
    // and its extra inputs get silence.
    const auto named = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    const bool ownLayoutFits = plugin.getMainBusNumOutputChannels() == channels && plugin.getTotalNumInputChannels() >= channels;
    if (! tryLayout(plugin, named) && ! tryLayout(plugin, juce::AudioChannelSet::discreteChannels(channels)) && ! ownLayoutFits)
    {
        error = "the plug-in refuses a " + named.getDescription() + " layout";
        return false;
    }
    plugin.setRateAndBufferSizeDetails(sampleRate, blockSize);
    plugin.prepareToPlay(sampleRate, blockSize);
    return true;
}

namespace
{
double clockSeconds(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Reading the thread's CPU clock is a system call of about a microsecond, as
// long as a short block's processing: so the time inside processBlock is taken
// from the cheap monotonic clock, and scaled by the share of the render's wall
// time that this thread actually spent on a CPU.
class ProcessingClock
{
public:
    void enter() { enteredAt = clockSeconds(CLOCK_MONOTONIC); }
    void leave() { inside += clockSeconds(CLOCK_MONOTONIC) - enteredAt; }

    double cpuSecondsInside() const
    {
        const double wall = clockSeconds(CLOCK_MONOTONIC) - wallStart;
        const double cpu = clockSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
        return wall > 0.0 ? inside * std::min(1.0, cpu / wall) : inside;
    }

private:
    double wallStart = clockSeconds(CLOCK_MONOTONIC);
    double cpuStart = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
    double enteredAt = 0.0, inside = 0.0;
};
} // namespace

RenderStatistics renderInPlace(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio, const RenderOptions& options)
{
    ProcessingClock clock;
    auto automation = options.automation;
    std::stable_sort(automation.begin(), automation.end(),
                     [](const TimedSetting& a, const TimedSetting& b) { return a.sample < b.sample; });
    auto nextChange = automation.begin();

    const int total = audio.getNumSamples();
    const int channels = std::max({ audio.getNumChannels(), plugin.getTotalNumInputChannels(),
                                    plugin.getTotalNumOutputChannels() });
    juce::AudioBuffer<float> block(channels, options.blockSize);
    juce::AudioBuffer<float> input;
    if (options.onBlock)
        input.setSize(channels, options.blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += options.blockSize)
    {
        for (; nextChange != automation.end() && nextChange->sample <= start; ++nextChange)
            nextChange->setting.parameter->setValue(nextChange->setting.value);

        const int length = std::min(options.blockSize, total - start);
        block.setSize(channels, length, false, false, true);
        block.clear();
        for (int c = 0; c < audio.getNumChannels(); ++c)
            block.copyFrom(c, 0, audio, c, start, length);

        if (options.onBlock)
        {
            input.setSize(channels, length, false, false, true);
            input.makeCopyOf(block, true);
        }

        midi.clear();
        clock.enter();
        plugin.processBlock(block, midi);
        clock.leave();

        if (options.onBlock)
            options.onBlock(input, block, start);

        for (int c = 0; c < audio.getNumChannels(); ++c)
            audio.copyFrom(c, start, block, c, 0, length);

        if (options.progress)
            options.progress(static_cast<double>(start + length) / total);
    }
    return { clock.cpuSecondsInside() };
}
