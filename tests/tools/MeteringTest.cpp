/*
 * Checks block measurement, the summary over blocks and the CSV text against hand-worked values,
 * using constant-level buffers whose peak is simply the fill value.
 */
#include "tools/audio/Metering.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioBuffer<float> constant(int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    // A new JUCE buffer of this kind holds uninitialised samples, so every channel is filled
    // before use.
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), value, samples);
    return buffer;
}
} // namespace

TEST(Metering, GainChangeIsTheLevelRatioOfOutputToInput)
{
    const auto input = constant(2, 64, 0.5f);
    const auto output = constant(2, 64, 0.25f);
    const auto meter = measureBlock(input, output, 2, 1.5);
    EXPECT_DOUBLE_EQ(meter.timeSeconds, 1.5);
    // 20·log10(0.5) = -6.0206 dB and 20·log10(0.25) = -12.0412 dB; output less input gives the
    // -6.0206 dB change.
    EXPECT_NEAR(meter.inputPeakDb, -6.0206, 1e-3);
    EXPECT_NEAR(meter.outputPeakDb, -12.0412, 1e-3);
    EXPECT_NEAR(meter.gainChangeDb, -6.0206, 1e-3);
}

TEST(Metering, SilentBlockReadsAsFloorWithNoGainChange)
{
    const auto silence = constant(1, 64, 0.0f);
    const auto meter = measureBlock(silence, silence, 1, 0.0);
    EXPECT_EQ(meter.inputPeakDb, silenceDb);
    EXPECT_EQ(meter.outputPeakDb, silenceDb);
    // Zero over zero has no ratio: silence must still give exactly 0, not NaN.
    EXPECT_EQ(meter.gainChangeDb, 0.0);
}

TEST(Metering, SummaryIgnoresBlocksBelowMinusSixtyDbfs)
{
    // Fields run time, input peak, output peak, gain change. Counting the third block would make
    // the peak reduction 19 and the average 9, instead of 6 and (6 + 2) / 2 = 4.
    const std::vector<BlockMeter> meters { { 0.0, -10.0, -16.0, -6.0 }, { 0.1, -10.0, -12.0, -2.0 }, { 0.2, -80.0, -99.0, -19.0 } };
    const auto summary = summarise(meters);
    EXPECT_DOUBLE_EQ(summary.peakReductionDb, 6.0);
    EXPECT_DOUBLE_EQ(summary.averageReductionDb, 4.0);
}

TEST(Metering, CsvHasAHeaderAndOneRowPerBlock)
{
    const auto csv = metersAsCsv({ { 0.0, -10.0, -16.0, -6.0 }, { 0.5, -3.25, -4.5, -1.25 } });
    // The match is exact: six decimals for time, three for levels, and a newline after the last
    // row too.
    EXPECT_EQ(csv, "time_s,input_peak_dbfs,output_peak_dbfs,gain_change_db\n"
                   "0.000000,-10.000,-16.000,-6.000\n"
                   "0.500000,-3.250,-4.500,-1.250\n");
}
