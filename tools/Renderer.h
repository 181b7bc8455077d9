#pragma once

#include "tools/ParameterText.h"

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
};

// Gives the plug-in a mono or stereo layout matching `channels` and prepares it.
bool preparePlugin(juce::AudioPluginInstance& plugin, int channels, double sampleRate, int blockSize, juce::String& error);

// Runs `audio` through the prepared plug-in in place, block by block, as a
// host's playback does.
void renderInPlace(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio, const RenderOptions& options);
