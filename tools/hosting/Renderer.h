#pragma once

#include "tools/hosting/ParameterText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

// A parameter change applied from the first block that starts at or after `sample`.
struct TimedSetting
{
    juce::int64 sample = 0;
    ParameterSetting setting;
};

struct RenderOptions
{
    int blockSize = 512;
    std::vector<TimedSetting> automation;
    std::function<void(double fractionDone)> progress;
    // Called after each block with its input, its output and its first sample.
    std::function<void(const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, juce::int64 start)> onBlock;
};

struct RenderStatistics
{
    double processingCpuSeconds = 0.0; // CPU time spent inside the plug-in's processBlock
};

// Gives the plug-in a mono or stereo layout matching `channels` and prepares it.
bool preparePlugin(juce::AudioPluginInstance& plugin, int channels, double sampleRate, int blockSize, juce::String& error);

// Runs `audio` through the prepared plug-in in place, block by block, as a
// host's playback does.
RenderStatistics renderInPlace(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio, const RenderOptions& options);
