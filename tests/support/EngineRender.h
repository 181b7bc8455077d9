#pragma once

#include "dsp/Compresseur.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <vector>

// One setting moved at a sample, as a host's automation moves it.
struct SettingChange
{
    int sample;
    float Reglages::*setting;
    float value;
};

// The audio run through the engine alone, block by block: what a host's render
// must give when the wrapper adds nothing to the sound. A change applies from
// the first block that starts at or after its sample, as hosts apply automation.
inline juce::AudioBuffer<float> engineRender(juce::AudioBuffer<float> audio, double rate, int blockSize, Reglages reglages,
                                             const std::vector<SettingChange>& changes = {})
{
    Compresseur engine;
    engine.prepare(rate);
    const int channels = audio.getNumChannels();
    const int length = audio.getNumSamples();
    for (int start = 0; start < length; start += blockSize)
    {
        for (const auto& change : changes)
            if (start >= change.sample)
                reglages.*change.setting = change.value;
        float* pointers[] = { audio.getWritePointer(0) + start, audio.getWritePointer(channels - 1) + start };
        engine.process(pointers, channels, std::min(blockSize, length - start), reglages);
    }
    return audio;
}
