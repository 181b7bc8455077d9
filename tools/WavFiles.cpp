/*
 * Loads a WAV file into a float buffer and saves one back. Both functions signal failure through
 * their return value and put a message in error, which they leave untouched on success. Reading
 * checks encoding, channel count and length before it sizes the buffer.
 */
#include "tools/WavFiles.h"

std::optional<AudioFile> readWav(const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "cannot read " + file.getFullPathName() + ": no such file";
        return std::nullopt;
    }
    juce::WavAudioFormat wav;
    // The reader owns the stream once it is created; the true argument has JUCE delete the stream
    // if opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
    {
        error = "cannot read " + file.getFullPathName() + ": not a WAV file";
        return std::nullopt;
    }

    const auto bits = reader->bitsPerSample;
    // 32 bits pass only as float and 16 or 24 only as PCM, so a 32-bit integer file is refused.
    const bool supportedEncoding = reader->usesFloatingPointData ? bits == 32 : (bits == 16 || bits == 24);
    if (! supportedEncoding)
    {
        error = "unsupported WAV encoding in " + file.getFullPathName() + " (" + juce::String(bits) + "-bit "
                + (reader->usesFloatingPointData ? "float" : "PCM") + "); use 16/24-bit PCM or 32-bit float";
        return std::nullopt;
    }
    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = "unsupported channel count in " + file.getFullPathName() + " (" + juce::String(reader->numChannels)
                + "); use mono or stereo";
        return std::nullopt;
    }
    // The reader counts samples in 64 bits but buffer sizes are int, so this must come before the
    // cast below.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
    {
        error = file.getFullPathName() + " is too long";
        return std::nullopt;
    }

    AudioFile audio;
    audio.sampleRate = reader->sampleRate;
    const int length = static_cast<int>(reader->lengthInSamples);
    audio.samples.setSize(static_cast<int>(reader->numChannels), length);
    if (! reader->read(&audio.samples, 0, length, 0, true, true))
    {
        error = "cannot read the samples of " + file.getFullPathName();
        return std::nullopt;
    }
    return audio;
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, juce::String& error)
{
    constexpr int floatBits = 32;
    // JUCE opens an existing file at its end, so the old contents have to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    juce::WavAudioFormat wav;
    // The unique_ptr keeps the stream until a writer exists, so the failure path below still frees
    // it.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned>(samples.getNumChannels()), floatBits, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write WAV to " + file.getFullPathName();
        return false;
    }
    stream.release(); // now owned by the writer
    if (! writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples()))
    {
        error = "cannot write the samples to " + file.getFullPathName();
        return false;
    }
    return true;
}
