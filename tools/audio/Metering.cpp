/*
 * Measures how each block's level changed between input and output, then condenses the results.
 * measureBlock yields one BlockMeter per block; summarise and metersAsCsv each take the collected
 * list. Levels are in decibels with silenceDb as the floor, so digital silence never reaches the
 * logarithm.
 */
#include "tools/audio/Metering.h"

#include <cmath>

namespace
{
double toDb(double gain) { return gain > 0.0 ? std::max(silenceDb, 20.0 * std::log10(gain)) : silenceDb; }

// Blocks quieter than this say nothing about the compressor's gain.
constexpr double audibleDb = -60.0;
} // namespace

// Both buffers need at least the given channels, and output at least as many samples as input,
// whose length drives the loop.
BlockMeter measureBlock(const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int channels,
                        double timeSeconds)
{
    double inPeak = 0.0, outPeak = 0.0, cross = 0.0, energy = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = input.getReadPointer(c);
        const float* y = output.getReadPointer(c);
        for (int n = 0; n < input.getNumSamples(); ++n)
        {
            inPeak = std::max(inPeak, static_cast<double>(std::fabs(x[n])));
            outPeak = std::max(outPeak, static_cast<double>(std::fabs(y[n])));
            cross += static_cast<double>(x[n]) * y[n];
            energy += static_cast<double>(x[n]) * x[n];
        }
    }
    BlockMeter meter;
    meter.timeSeconds = timeSeconds;
    meter.inputPeakDb = toDb(inPeak);
    meter.outputPeakDb = toDb(outPeak);
    // Minimising the sum of (y - g x)^2 gives g = cross / energy: an output at half the input
    // gives 0.5, about -6.02 dB. A silent input has no defined gain and counts as unchanged.
    meter.gainChangeDb = energy > 0.0 ? toDb(cross / energy) : 0.0;
    return meter;
}

GainSummary summarise(const std::vector<BlockMeter>& meters)
{
    GainSummary summary;
    double total = 0.0;
    int counted = 0;
    for (const auto& meter : meters)
    {
        if (meter.inputPeakDb <= audibleDb)
            continue;
        // Reduction is the negated gain change, and the peak starts at 0, so blocks that only got
        // louder leave it there. Changes of -6 and -2 dB give a peak of 6 and an average of 4.
        summary.peakReductionDb = std::max(summary.peakReductionDb, -meter.gainChangeDb);
        total += -meter.gainChangeDb;
        ++counted;
    }
    summary.averageReductionDb = counted > 0 ? total / counted : 0.0;
    return summary;
}

juce::String metersAsCsv(const std::vector<BlockMeter>& meters)
{
    juce::String csv = "time_s,input_peak_dbfs,output_peak_dbfs,gain_change_db\n";
    for (const auto& m : meters)
        csv << juce::String(m.timeSeconds, 6) << "," << juce::String(m.inputPeakDb, 3) << "," << juce::String(m.outputPeakDb, 3)
            << "," << juce::String(m.gainChangeDb, 3) << "\n";
    return csv;
}
