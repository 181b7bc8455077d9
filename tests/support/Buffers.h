#pragma once

#include "tools/audio/WavFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// The same channels, the same length and every sample the same bit for bit.
inline bool identical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp(a.getReadPointer(c), b.getReadPointer(c), sizeof(float) * static_cast<size_t>(a.getNumSamples())) != 0)
            return false;
    return true;
}

// The largest sample difference; infinite when the shapes differ.
inline float largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return INFINITY;
    float largest = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int n = 0; n < a.getNumSamples(); ++n)
            largest = std::max(largest, std::fabs(a.getSample(c, n) - b.getSample(c, n)));
    return largest;
}

// The samples of a WAV file a test wrote; an empty buffer and a failure when unreadable.
inline juce::AudioBuffer<float> readWavSamples(const juce::File& file)
{
    juce::String error;
    auto audio = readWav(file, error);
    EXPECT_TRUE(audio.has_value()) << error;
    return audio ? audio->samples : juce::AudioBuffer<float>();
}
