#pragma once

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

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

// The samples of a WAV file a test wrote, as JUCE's own reader gives them;
// an empty buffer and a failure when it cannot be read.
inline juce::AudioBuffer<float> readWavSamples(const juce::File& file)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
    {
        ADD_FAILURE() << "cannot open " << file.getFullPathName();
        return {};
    }
    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
    if (reader == nullptr)
    {
        ADD_FAILURE() << "not a WAV file: " << file.getFullPathName();
        return {};
    }
    juce::AudioBuffer<float> samples(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    EXPECT_TRUE(reader->read(&samples, 0, samples.getNumSamples(), 0, true, true)) << file.getFullPathName();
    return samples;
}
