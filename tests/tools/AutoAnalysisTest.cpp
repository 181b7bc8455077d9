#include "autoreglage/Analyse.h"
#include "tools/hosting/AutoAnalysis.h"

#include <gtest/gtest.h>

// Silent host blocks are skipped and at most six seconds are kept, as the
// plug-in's own capture does.
TEST(AutoAnalysis, AnalysesTheFirstSixSecondsOfSound)
{
    constexpr double rate = 8000.0;
    AudioFile file { juce::AudioBuffer<float>(2, static_cast<int>(rate * 9)), rate };
    file.samples.clear();
    juce::Random random(3);
    const int soundStart = 1024; // two silent host blocks of 512
    for (int c = 0; c < 2; ++c)
        for (int n = soundStart; n < file.samples.getNumSamples(); ++n)
            file.samples.setSample(c, n, random.nextFloat() - 0.5f);

    juce::AudioBuffer<float> heard(2, static_cast<int>(rate * 6));
    for (int c = 0; c < 2; ++c)
        heard.copyFrom(c, 0, file.samples, c, soundStart, heard.getNumSamples());

    const auto viaCapture = analyseLikeThePlugin(file, "Guitars");
    const auto direct = orvelle::autoreglage::analyser(heard, rate, "Guitars");
    EXPECT_EQ(viaCapture.message, direct.message);
    EXPECT_EQ(viaCapture.valeurs, direct.valeurs);
}
