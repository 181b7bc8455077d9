#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// What one block did to the signal, as seen from the host.
struct BlockMeter
{
    double timeSeconds = 0.0;  // start of the block
    double inputPeakDb = 0.0;  // dBFS, floored for silence
    double outputPeakDb = 0.0;
    double gainChangeDb = 0.0; // the least-squares gain from input to output
};

constexpr double silenceDb = -150.0;

BlockMeter measureBlock(const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int channels,
                        double timeSeconds);

struct GainSummary
{
    double peakReductionDb = 0.0;    // the largest gain reduction of any block
    double averageReductionDb = 0.0; // over blocks that carried signal
};

GainSummary summarise(const std::vector<BlockMeter>& meters);

juce::String metersAsCsv(const std::vector<BlockMeter>& meters);
