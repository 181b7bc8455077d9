/*
 * Measures the engine's own logarithm and exponential against the C library over seeded random
 * arguments, keeping the worst error, then checks exact results at 1 and 0.
 */
#include "dsp/Vectoriel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Error counted in steps between neighbouring doubles, taken from the reference towards positive
// infinity. Near a reference of 0 that step is minute, so only an exact result passes.
double ulps(double value, double reference) { return std::fabs(value - reference) / std::fabs(std::nextafter(reference, INFINITY) - reference); }
} // namespace

TEST(Vectoriel, LogarithmIsWithinTwoUlpsFromMinusSixtyDbfsUp)
{
    std::mt19937_64 generator(1);
    std::uniform_real_distribution<double> exponent(-3.0, 8.0);
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        const double x = std::pow(10.0, exponent(generator));
        worst = std::max(worst, ulps(vectoriel::logarithme(x), std::log(x)));
    }
    for (double x : { 0.001, 1.0, std::sqrt(0.5), std::sqrt(2.0), 2.0, 1e300 })
        worst = std::max(worst, std::fabs(vectoriel::logarithme(x) - std::log(x)) > 0 ? ulps(vectoriel::logarithme(x), std::log(x)) : 0.0);
    EXPECT_LE(worst, 2.0);
    EXPECT_EQ(vectoriel::logarithme(1.0), 0.0);
    // An infinite detector level still reads as far above any threshold.
    EXPECT_GT(vectoriel::logarithme(INFINITY), 700.0);
}

TEST(Vectoriel, ExponentialIsWithinTwoUlpsOverTheGainRange)
{
    std::mt19937_64 generator(2);
    // At ln(10)/20 per decibel, 40 corresponds to about 347 dB either way.
    std::uniform_real_distribution<double> argument(-40.0, 40.0);
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        const double x = argument(generator);
        worst = std::max(worst, ulps(vectoriel::exponentielle(x), std::exp(x)));
    }
    EXPECT_LE(worst, 2.0);
    EXPECT_EQ(vectoriel::exponentielle(0.0), 1.0);
}
