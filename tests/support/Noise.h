#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <random>

// Uniform white noise of a fixed seed: the same test signal on every run.
inline juce::AudioBuffer<float> noiseBuffer(int channels, int samples, unsigned seed, float amplitude = 0.9f)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < samples; ++n)
            buffer.setSample(c, n, uniform(generator));
    return buffer;
}
