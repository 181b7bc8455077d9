#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

// Reads a mono or stereo WAV file in 16- or 24-bit PCM or 32-bit float.
std::optional<AudioFile> readWav(const juce::File& file, juce::String& error);

// The same from a stream; name is the file's name in messages.
std::optional<AudioFile> readWav(std::unique_ptr<juce::InputStream> stream, const juce::String& name,
                                 juce::String& error);

// Writes 32-bit float WAV.
bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, juce::String& error);
