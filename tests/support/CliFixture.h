/*
 * Gives each test an empty directory, made in SetUp and removed in TearDown, and runs the program
 * as a child process under one time limit. A test writes noise there as WAV input, names it on the
 * command line through path(), then reads the result back as float samples to compare.
 */
#pragma once

// The `quillora` executable run as a user runs it, in a folder of its own.
#include "tests/support/Buffers.h"
#include "tests/support/Noise.h"
#include "tests/support/Processus.h"

#include <gtest/gtest.h>

inline constexpr int cliTimeoutMs = 60000;

inline juce::StringArray cliCommand(const juce::StringArray& arguments)
{
    juce::StringArray command { QUILLORA_CLI };
    command.addArray(arguments);
    return command;
}

inline ProcessRun quillora(const juce::StringArray& arguments, bool withStderr = true)
{
    return runProcess(cliCommand(arguments), cliTimeoutMs, withStderr);
}

class CliFixture : public testing::Test
{
protected:
    // Only reserves an unused name: SetUp makes the directory, and TearDown must empty it because
    // the destructor's plain delete fails on a folder that still holds files.
    juce::TemporaryFile folder;

    void SetUp() override { ASSERT_TRUE(dir().createDirectory()); }
    void TearDown() override { dir().deleteRecursively(); }

    juce::File dir() const { return folder.getFile(); }
    juce::String path(const char* name) const { return dir().getChildFile(name).getFullPathName(); }

    juce::AudioBuffer<float> writeNoise(const char* name, int channels, int samples, int bits = 32)
    {
        const auto buffer = noiseBuffer(channels, samples, 5);
        juce::WavAudioFormat wav;
        const auto file = dir().getChildFile(name);
        file.deleteFile(); // JUCE's file streams append
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.release(), 48000.0, static_cast<unsigned>(channels), bits, {}, 0));
        writer->writeFromAudioSampleBuffer(buffer, 0, samples);
        // Destroying the writer completes the WAV header and closes the stream, so it must precede
        // the read.
        writer.reset();
        return readWavSamples(file); // as quantised in the file
    }

    juce::AudioBuffer<float> read(const char* name) { return readWavSamples(dir().getChildFile(name)); }
};
