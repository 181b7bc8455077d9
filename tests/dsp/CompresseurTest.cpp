/*
 * Runs the compressor over constant levels, seeded noise and silence, and checks both the samples
 * it writes back and the reduction it reports. Stereo holds two channels and feeds them through an
 * engine in blocks, overwriting them in place, while Prepared is an engine made ready for a sample
 * rate. An engine keeps its detector, filter and glide state from one run to the next, so many
 * tests first settle it with one signal and then measure a second. The order of those runs is part
 * of the test. Where two settings or inputs must be equivalent, fresh engines render both and the
 * outputs are compared bit for bit.
 */
#include "dsp/Compresseur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double nanD = std::numeric_limits<double>::quiet_NaN();
constexpr float nanF = std::numeric_limits<float>::quiet_NaN();
constexpr float infF = std::numeric_limits<float>::infinity();

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }
// A gain of 0.1 gives -20 dB; zero gives minus infinity, so callers measure nonzero samples.
double gainToDb(double gain) { return 20.0 * std::log10(gain); }

// The defaults leave make-up at zero, the mix fully compressed and the side-chain filter off, so a
// test names only what it is about. The values are passed on by position and must follow the field
// order of Reglages.
Reglages reglages(float threshold, float ratio, float attack = 0.1f, float release = 0.1f, float makeUp = 0.0f,
                  float mix = 100.0f, float scHpf = 0.0f)
{
    return { threshold, ratio, attack, release, makeUp, mix, scHpf };
}

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo(std::size_t n, float value = 0.0f) : left(n, value), right(n, value) {}

    // Cuts the signal into blocks and shortens the last one: 1000 samples at 512 give 512 and 488.
    // The block size must be above zero or the loop would not advance. The results replace the
    // input, so a test that needs the input copies it first.
    void run(Compresseur& engine, const Reglages& r, int block = 512)
    {
        for (std::size_t start = 0; start < left.size(); start += static_cast<std::size_t>(block))
        {
            const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), left.size() - start));
            float* channels[] = { left.data() + start, right.data() + start };
            engine.process(channels, 2, n, r);
        }
    }
};

// The fixed seed gives the same samples on each call, which the bit comparisons need. The values
// can differ between standard libraries, so no test expects a particular sample.
std::vector<float> noise(std::size_t n, float amplitude, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> samples(n);
    for (auto& s : samples)
        s = uniform(generator);
    return samples;
}

// Comparing bytes is stricter than comparing floats: +0 and -0 differ, while a NaN equals another
// with the same bits.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The applied gain (dB) of a constant input along a stretch of output, from
// the last sample before it: its largest step between samples, and where it ends.
struct GainPath
{
    double largestStep = 0.0;
    double last = 0.0;
};

GainPath gainPath(float sampleBefore, const std::vector<float>& after, float level)
{
    GainPath path;
    // Starting from the sample before the stretch makes a jump at the join count as a step. The
    // level must not be zero, and the samples must keep its sign for the logarithm to exist.
    path.last = gainToDb(sampleBefore / level);
    for (float s : after)
    {
        const double gain = gainToDb(s / level);
        path.largestStep = std::max(path.largestStep, std::fabs(gain - path.last));
        path.last = gain;
    }
    return path;
}

// Most tests need an engine that is ready to run. Those about an unprepared one use Compresseur
// directly.
struct Prepared : Compresseur
{
    explicit Prepared(double sampleRate = rate) { prepare(sampleRate); }
};
} // namespace

// ---- Gain computer -------------------------------------------------------

struct KneeCase
{
    float ratio;
    double expectedAtThreshold;
};

class KneeAtThreshold : public testing::TestWithParam<KneeCase>
{
};

TEST_P(KneeAtThreshold, ReductionIsSlopeTimesKneeOverEight)
{
    // Overshoot 0 is the middle of the knee, where a quadratic knee gives slope times knee over
    // eight. The slope and knee come from the engine's own choice for the ratio.
    const auto choix = Compresseur::choisir(reglages(-10.0f, GetParam().ratio));
    EXPECT_NEAR(Compresseur::reductionCible(0.0, choix.cible.slope, choix.cible.knee), GetParam().expectedAtThreshold, 1e-12);

    // The same through the engine: a steady level at the threshold settles on that reduction.
    Prepared engine;
    Stereo signal(48000, static_cast<float>(dbToGain(-10.0)));
    signal.run(engine, reglages(-10.0f, GetParam().ratio));
    // The tolerance is wider than above because this value is approached over one second of signal
    // and reported as a float.
    EXPECT_NEAR(engine.getReductionDb(), GetParam().expectedAtThreshold, 1e-4);
}

// At 2:1 the slope is 0.5 and the knee 6 dB, so 0.5 x 6 / 8 = 0.375. At 4:1, 0.75 x 4 / 8 gives
// the same, and at 10:1, 0.9 x 3 / 8 = 0.3375.
INSTANTIATE_TEST_SUITE_P(Ratios, KneeAtThreshold,
                         testing::Values(KneeCase { 2.0f, 0.375 }, KneeCase { 4.0f, 0.375 }, KneeCase { 10.0f, 0.3375 }));

TEST(GainComputer, EightDbOverAtFourToOneGivesSixDb)
{
    Prepared engine;
    // -2 dB is 8 dB over the threshold, past the knee, so the slope alone counts: 0.75 x 8 = 6 dB.
    Stereo signal(48000, static_cast<float>(dbToGain(-2.0)));
    signal.run(engine, reglages(-10.0f, 4.0f));
    EXPECT_NEAR(engine.getReductionDb(), 6.0, 1e-4);
}

TEST(GainComputer, NothingIsDetectedAtOrBelowMinusSixtyDbfs)
{
    Prepared engine;
    Stereo signal(4800, 0.001f);
    const auto input = signal.left;
    signal.run(engine, reglages(-30.0f, 10.0f, 0.1f, 0.1f, 6.0f));
    EXPECT_EQ(engine.getReductionDb(), 0.0f);
    // Only the make-up acts: every sample is scaled by exactly 10^(6/20).
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(signal.left[i], static_cast<float>(static_cast<double>(input[i]) * std::exp(6.0 * 0.11512925464970229)));
}

TEST(GainComputer, ReductionIsLimitedTo120Db)
{
    // The slope would give 0.9 x 1000 = 900 dB, so the result must be exactly the limit.
    EXPECT_EQ(Compresseur::reductionCible(1000.0, 0.9, 3.0), 120.0);
}

TEST(GainComputer, RemappingCarriesAReductionToTheSameOvershootOnTheNewCurve)
{
    // Each curve starts with its threshold, slope and knee width, which are the three values used
    // below.
    const Compresseur::Courbe douce { -10.0, 0.5, 6.0, 0.0, 1.0 };
    const Compresseur::Courbe dure { -14.0, 0.9, 3.0, 0.0, 1.0 };
    // The overshoots cover the soft knee, which runs from -3 to 3 dB, its upper edge and the
    // straight part above. All lie over -3, so each gives a reduction above zero that belongs to
    // one overshoot.
    for (double over : { -2.5, -1.0, 0.0, 1.5, 2.9, 3.0, 8.0, 20.0 })
    {
        const double avant = Compresseur::reductionCible(over, douce.slope, douce.knee);
        // The level stays the same while the threshold moves. An overshoot of 0 at -10 is 4 dB
        // over -14, so a soft reduction of 0.375 dB must become 0.9 x 4 = 3.6 dB.
        const double attendu = Compresseur::reductionCible(over + douce.threshold - dure.threshold, dure.slope, dure.knee);
        EXPECT_NEAR(Compresseur::remapper(avant, douce, dure), attendu, 1e-9) << "over " << over;
    }
    // Any level below the knee has zero reduction, so no overshoot can be recovered from it and it
    // stays zero. NaN is treated the same way.
    EXPECT_EQ(Compresseur::remapper(0.0, douce, dure), 0.0);
    EXPECT_EQ(Compresseur::remapper(nanD, douce, dure), 0.0);
}

// ---- Settings ------------------------------------------------------------

struct SnapCase
{
    // Becomes part of the test's name, so it must be unique within its suite and hold only
    // letters, digits and underscores.
    const char* name;
    Reglages given;
    Reglages equivalent;
};

class SettingsSnapping : public testing::TestWithParam<SnapCase>
{
};

// Invalid and in-between settings produce exactly the output of the setting they stand for.
TEST_P(SettingsSnapping, ProducesTheOutputOfTheDocumentedValue)
{
    const auto input = noise(9600, 0.9f, 7);
    // Each render starts from a fresh engine and the same two noise channels, so only the settings
    // can make the outputs differ.
    const auto render = [&](const Reglages& r) {
        Prepared engine;
        Stereo signal(input.size());
        signal.left = input;
        signal.right = noise(input.size(), 0.5f, 8);
        signal.run(engine, r);
        return signal;
    };
    const auto a = render(GetParam().given);
    const auto b = render(GetParam().equivalent);
    EXPECT_TRUE(sameBits(a.left, b.left) && sameBits(a.right, b.right));
}

// Ratios snap by the distance between logarithms. The square root of 8 lies midway between 2 and
// 4, so the lower one wins; 6 is 1.5 times 4 but 10 is 1.67 times 6, so it goes to 4. For the
// filter, 39.9 and 40 lie on either side of the limit between off and the lowest step.
INSTANTIATE_TEST_SUITE_P(
    FiniteValues, SettingsSnapping,
    testing::Values(
        SnapCase { "NegativeMakeUpIsZero", reglages(-20.0f, 4.0f, 1.0f, 0.1f, -3.0f), reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f) },
        SnapCase { "MixClamps", reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, 250.0f), reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, 100.0f) },
        SnapCase { "ZeroRatioIsFourToOne", reglages(-20.0f, 0.0f), reglages(-20.0f, 4.0f) },
        SnapCase { "RatioTieGoesToLowerEntry", reglages(-20.0f, std::sqrt(8.0f)), reglages(-20.0f, 2.0f) },
        SnapCase { "RatioSnapsOnLogScale", reglages(-20.0f, 6.0f), reglages(-20.0f, 4.0f) },
        SnapCase { "AttackSnaps", reglages(-20.0f, 4.0f, 2.5f), reglages(-20.0f, 4.0f, 3.0f) },
        SnapCase { "NegativeReleaseIsAuto", reglages(-20.0f, 4.0f, 1.0f, -1.0f), reglages(-20.0f, 4.0f, 1.0f, 0.0f) },
        SnapCase { "ReleaseSnaps", reglages(-20.0f, 4.0f, 1.0f, 0.5f), reglages(-20.0f, 4.0f, 1.0f, 0.6f) },
        SnapCase { "FilterBelow40HzIsOff", reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, 100.0f, 39.9f),
                   reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, 100.0f, 0.0f) },
        SnapCase { "FilterSnaps", reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, 100.0f, 40.0f),
                   reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, 100.0f, 60.0f) }),
    [](const testing::TestParamInfo<SnapCase>& tested) { return tested.param.name; });

// Every setting's NaN and infinities stand for one documented value; a +inf
// time or frequency is the slowest or highest step, not the first.
INSTANTIATE_TEST_SUITE_P(
    NonFiniteValues, SettingsSnapping,
    testing::Values(
        SnapCase { "ThresholdNan", reglages(nanF, 4.0f), reglages(0.0f, 4.0f) },
        SnapCase { "ThresholdPlusInf", reglages(infF, 4.0f), reglages(6.0f, 4.0f) },
        SnapCase { "ThresholdMinusInf", reglages(-infF, 4.0f), reglages(-30.0f, 4.0f) },
        SnapCase { "RatioNan", reglages(-20.0f, nanF), reglages(-20.0f, 4.0f) },
        SnapCase { "RatioPlusInf", reglages(-20.0f, infF), reglages(-20.0f, 10.0f) },
        SnapCase { "RatioMinusInf", reglages(-20.0f, -infF), reglages(-20.0f, 4.0f) },
        SnapCase { "AttackNan", reglages(-20.0f, 4.0f, nanF), reglages(-20.0f, 4.0f, 10.0f) },
        SnapCase { "AttackPlusInf", reglages(-20.0f, 4.0f, infF), reglages(-20.0f, 4.0f, 30.0f) },
        SnapCase { "AttackMinusInf", reglages(-20.0f, 4.0f, -infF), reglages(-20.0f, 4.0f, 10.0f) },
        SnapCase { "ReleaseNan", reglages(-20.0f, 4.0f, 1.0f, nanF), reglages(-20.0f, 4.0f, 1.0f, 0.0f) },
        SnapCase { "ReleasePlusInf", reglages(-20.0f, 4.0f, 1.0f, infF), reglages(-20.0f, 4.0f, 1.0f, 1.2f) },
        SnapCase { "ReleaseMinusInf", reglages(-20.0f, 4.0f, 1.0f, -infF), reglages(-20.0f, 4.0f, 1.0f, 0.0f) },
        SnapCase { "MakeUpNan", reglages(-20.0f, 4.0f, 1.0f, 0.1f, nanF), reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f) },
        SnapCase { "MakeUpPlusInf", reglages(-20.0f, 4.0f, 1.0f, 0.1f, infF), reglages(-20.0f, 4.0f, 1.0f, 0.1f, 20.0f) },
        SnapCase { "MakeUpMinusInf", reglages(-20.0f, 4.0f, 1.0f, 0.1f, -infF), reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f) },
        SnapCase { "MixNan", reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, nanF), reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, 100.0f) },
        SnapCase { "MixPlusInf", reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, infF), reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, 100.0f) },
        SnapCase { "MixMinusInf", reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, -infF), reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, 0.0f) },
        SnapCase { "FilterNan", reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, 100.0f, nanF),
                   reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, 100.0f, 0.0f) },
        SnapCase { "FilterPlusInf", reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, 100.0f, infF),
                   reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, 100.0f, 150.0f) },
        SnapCase { "FilterMinusInf", reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, 100.0f, -infF),
                   reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, 100.0f, 0.0f) }),
    [](const testing::TestParamInfo<SnapCase>& tested) { return tested.param.name; });

TEST(SampleRate, InvalidRatesRunAt48kHz)
{
    const auto input = noise(4800, 0.9f, 3);
    const auto render = [&](double sampleRate) {
        Prepared engine(sampleRate);
        Stereo signal(input.size());
        signal.left = signal.right = input;
        // The side-chain filter is on because its coefficients depend on the sample rate, so a
        // wrong fallback rate would show in the output.
        signal.run(engine, reglages(-20.0f, 4.0f, 1.0f, 0.0f, 0.0f, 100.0f, 90.0f));
        return signal.left;
    };
    const auto reference = render(48000.0);
    for (double invalid : { 0.0, -44100.0, nanD, std::numeric_limits<double>::infinity() })
        EXPECT_TRUE(sameBits(render(invalid), reference)) << invalid;
}

TEST(SampleRate, FiltersAboveNyquistLimitSitAtPointFourFiveOfTheRate)
{
    // At 200 Hz the 90 and 150 Hz filters both sit at 90 Hz; 60 Hz stays at 60 Hz.
    const auto input = noise(2000, 0.9f, 4);
    const auto render = [&](float scHpf) {
        Prepared engine(200.0);
        Stereo signal(input.size());
        signal.left = signal.right = input;
        signal.run(engine, reglages(-20.0f, 4.0f, 1.0f, 0.1f, 0.0f, 100.0f, scHpf), 64);
        return signal.left;
    };
    EXPECT_TRUE(sameBits(render(90.0f), render(150.0f)));
    // Guards the line above: if the filter setting had no effect on this signal, 90 and 150 Hz
    // would match for the wrong reason.
    EXPECT_FALSE(sameBits(render(60.0f), render(90.0f)));
}

// ---- Output stage --------------------------------------------------------

TEST(OutputStage, MixZeroPassesInputBitForBit)
{
    Prepared engine;
    Stereo signal(9600);
    signal.left = noise(9600, 1.0f, 1);
    signal.right = noise(9600, 1.0f, 2);
    const auto input = signal;
    // High ratio, low threshold and 20 dB of make-up would change the samples plainly if any
    // compressed signal reached the output.
    signal.run(engine, reglages(-30.0f, 10.0f, 0.1f, 0.0f, 20.0f, 0.0f, 150.0f));
    EXPECT_TRUE(sameBits(signal.left, input.left));
    EXPECT_TRUE(sameBits(signal.right, input.right));
    EXPECT_GT(engine.getReductionDb(), 0.0f); // the detector and meter still run
}

TEST(OutputStage, MixHundredAppliesMakeUpMinusReduction)
{
    Prepared engine;
    const auto input = noise(2400, 1.0f, 5);
    const auto r = reglages(-24.0f, 4.0f, 3.0f, 0.3f, 5.0f);
    // One sample per call, so the reduction read afterwards is the one applied to that sample. The
    // second channel is half as loud, so the first one leads the detector.
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        float sample = input[i], other = input[i] * 0.5f;
        float* channels[] = { &sample, &other };
        engine.process(channels, 2, 1, r);
        const double expected = input[i] * dbToGain(5.0 - engine.getReductionDb());
        // The tolerance is absolute for small results and relative above 1, which 5 dB of make-up
        // can reach.
        ASSERT_NEAR(sample, expected, 1e-6 * std::max(1.0, std::fabs(expected))) << i;
    }
}

TEST(OutputStage, StereoChannelsShareOneGain)
{
    Prepared engine;
    Stereo signal(4800);
    signal.left = noise(4800, 1.0f, 9);
    // The right channel is constant while the left is noise, so separate gains would show up as
    // different output-to-input ratios.
    signal.right = std::vector<float>(4800, 0.25f);
    const auto input = signal;
    signal.run(engine, reglages(-20.0f, 10.0f, 0.1f));
    for (std::size_t i = 0; i < input.left.size(); i += 97)
    {
        // A zero sample says nothing about the gain and would divide by zero.
        if (input.left[i] == 0.0f)
            continue;
        EXPECT_NEAR(signal.left[i] / input.left[i], signal.right[i] / input.right[i], 1e-5) << i;
    }
}

// While the mix glides the output stage runs on every sample, so the applied
// gain moves smoothly between the compressed and the dry signal, both ways.
TEST(OutputStage, MixGlidesToAndFromZeroWithoutAJump)
{
    constexpr float level = 0.8f;
    constexpr int block = 64; // the glide spans many blocks
    for (const auto& [from, to] : { std::pair { 100.0f, 0.0f }, std::pair { 0.0f, 100.0f } })
    {
        SCOPED_TRACE(testing::Message() << "mix " << from << " to " << to);
        Prepared engine;
        // One second lets the detector settle before the mix changes, so the steps measured
        // afterwards come from the glide.
        Stereo steady(48000, level);
        steady.run(engine, reglages(-20.0f, 10.0f, 0.1f, 0.3f, 0.0f, from), block);
        Stereo glide(9600, level);
        glide.run(engine, reglages(-20.0f, 10.0f, 0.1f, 0.3f, 0.0f, to), block);

        const auto path = gainPath(steady.left.back(), glide.left, level);
        EXPECT_LT(path.largestStep, 0.5);
        // 0.8 is about -1.94 dB, 18.06 dB over the threshold. The 10:1 curve takes off nine tenths
        // of that, about 16.26 dB, so a sudden switch would far exceed the 0.5 dB allowed per
        // sample.
        const double compressed = -0.9 * (gainToDb(level) + 20.0);
        EXPECT_NEAR(path.last, to == 0.0f ? 0.0 : compressed, 1e-3);
    }
}

// ---- Non-finite input ----------------------------------------------------

TEST(NonFinite, NanSampleStaysNanWithoutDrivingTheDetector)
{
    Prepared engine;
    Stereo signal(512, 0.0f);
    signal.left[100] = nanF;
    signal.right[100] = 0.0f;
    // The filter is switched on so that the NaN also reaches its memory, not just the level
    // detector.
    signal.run(engine, reglages(-20.0f, 4.0f, 0.1f, 0.1f, 0.0f, 100.0f, 60.0f));
    EXPECT_TRUE(std::isnan(signal.left[100]));
    // The channels share one gain, so a NaN gain would turn the right channel's next zero into
    // NaN.
    EXPECT_EQ(signal.right[101], 0.0f);
    EXPECT_EQ(engine.getReductionDb(), 0.0f);

    // The poisoned filter memory is cleared at the end of the block: the next block is clean.
    Stereo next(512, 0.5f);
    next.run(engine, reglages(-20.0f, 4.0f, 0.1f, 0.1f, 0.0f, 100.0f, 60.0f));
    for (float s : next.left)
        ASSERT_TRUE(std::isfinite(s));
    EXPECT_TRUE(std::isfinite(engine.getReductionDb()));
}

TEST(NonFinite, InfiniteInputDrivesAtMost120DbAndPoisonedFilterStateIsCleared)
{
    Prepared engine;
    const auto r = reglages(-20.0f, 4.0f, 0.1f, 0.1f, 0.0f, 100.0f, 90.0f);
    Stereo signal(256, 0.0f);
    signal.left[10] = infF;
    signal.right[10] = 0.5f;
    signal.run(engine, r);
    // An infinite sample times a finite gain above zero stays infinite. A NaN here would mean the
    // gain itself had gone bad.
    EXPECT_TRUE(std::isinf(signal.left[10]));
    EXPECT_TRUE(std::isfinite(engine.getReductionDb()));
    EXPECT_LE(engine.getReductionDb(), 120.0f);

    Stereo zeros(256, 0.0f);
    zeros.run(engine, r);
    // Zero times a NaN or infinite gain is NaN, so exact zeros show that nothing of the bad sample
    // is left in the gain.
    for (float s : zeros.left)
        ASSERT_EQ(s, 0.0f);
}

// A NaN sample poisons the mono filter memory; once cleared at the end of its
// block, compression resumes as in an engine that never saw it.
TEST(NonFinite, OneNanSampleInMonoDoesNotDisableCompressionForTheRestOfTheSession)
{
    const auto r = reglages(-20.0f, 4.0f, 0.1f, 0.1f, 0.0f, 100.0f, 90.0f);
    const auto loud = noise(9600, 0.9f, 12);
    const auto render = [&](bool withNan) {
        Prepared engine;
        // Both renders begin with a silent block that differs in at most one sample, so block
        // count and settings history are the same when the noise starts.
        std::vector<float> poisoned(512, 0.0f);
        if (withNan)
            poisoned[200] = nanF;
        float* one[] = { poisoned.data() };
        engine.process(one, 1, 512, r);
        auto samples = loud;
        // 9600 samples make exactly 20 blocks of 480, so the fixed length never reads past the
        // end.
        for (std::size_t start = 0; start < samples.size(); start += 480)
        {
            float* channel[] = { samples.data() + start };
            engine.process(channel, 1, 480, r);
        }
        // Two uncompressed outputs would also match, so this checks that compression is really at
        // work in both.
        EXPECT_GT(engine.getReductionDb(), 3.0f);
        return samples;
    };
    EXPECT_TRUE(sameBits(render(true), render(false)));
}

// ---- Side-chain filter memories ------------------------------------------

struct FilterSwitchCase
{
    const char* name;
    float between;          // the filter selected for one in-between block
    // True when the filter's stored state should survive the block in between, even if the
    // frequency changes.
    bool memoriesKept;
};

class FilterSwitch : public testing::TestWithParam<FilterSwitchCase>
{
};

// After a long DC input the high-pass output has settled to zero but its low
// state holds the DC; feeding zeros then rings only if that state was kept.
TEST_P(FilterSwitch, MemoriesAreClearedOnlyWhenSwitchedOff)
{
    Prepared engine;
    // The threshold is the lowest the engine takes, so even a modest ring from the filter gives a
    // reduction.
    const auto filtre = [](float hz) { return reglages(-30.0f, 4.0f, 0.1f, 0.1f, 0.0f, 100.0f, hz); };
    Stereo dc(96000, 0.5f);
    dc.run(engine, filtre(60.0f));
    // The filter must have removed the DC completely, so that any reduction seen later comes from
    // its stored state.
    ASSERT_EQ(engine.getReductionDb(), 0.0f);

    // One silent sample is enough to make the engine take the setting in between while leaving a
    // kept state almost untouched.
    Stereo one(1, 0.0f);
    one.run(engine, filtre(GetParam().between));
    Stereo zeros(480, 0.0f);
    zeros.run(engine, filtre(150.0f));
    if (GetParam().memoriesKept)
        EXPECT_GT(engine.getReductionDb(), 1.0f);
    else
        EXPECT_EQ(engine.getReductionDb(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterSwitch,
                         testing::Values(FilterSwitchCase { "SameFilter", 60.0f, true },
                                         FilterSwitchCase { "AnotherFrequency", 150.0f, true },
                                         FilterSwitchCase { "SwitchedOff", 0.0f, false }),
                         [](const testing::TestParamInfo<FilterSwitchCase>& tested) { return tested.param.name; });

// ---- Release -------------------------------------------------------------

namespace
{
// Seconds until the reduction falls below half of its value when the signal stops.
double halfReleaseTime(double secondsOfSignal)
{
    Prepared engine;
    // A release of 0 selects the automatic release.
    const auto r = reglages(-20.0f, 10.0f, 0.1f, 0.0f);
    Stereo loud(static_cast<std::size_t>(secondsOfSignal * rate), static_cast<float>(dbToGain(-2.0)));
    loud.run(engine, r);
    const float start = engine.getReductionDb();
    for (int block = 1; block < 2000; ++block)
    {
        // 48 samples are 1 ms at this rate, so the time found is a whole number of milliseconds,
        // rounded up. The search covers about two seconds.
        Stereo silence(48);
        silence.run(engine, r);
        if (engine.getReductionDb() < start / 2.0f)
            return block * 48 / rate;
    }
    return 1e9;
}
} // namespace

// The burst lasts only 10 ms, too short for the slow sustained level to build up. The 12 ms of
// tolerance covers the 1 ms steps of the measurement.
TEST(AutoRelease, IsolatedPeakReleasesFast)
{
    // 0.12 s time constant: half-life about 83 ms.
    EXPECT_NEAR(halfReleaseTime(0.01), 0.12 * std::log(2.0), 0.012);
}

// Four seconds are more than two and a half times the 1.5 s constant, so the sustained level has
// nearly reached the full reduction when the signal stops.
TEST(AutoRelease, SteadyCompressionHoldsTheReleaseUp)
{
    // The sustained level falls with the 1.5 s constant: half-life about 1 s.
    EXPECT_GT(halfReleaseTime(4.0), 0.8);
}

TEST(FixedRelease, FollowsTheSelectedTime)
{
    Prepared engine;
    const auto r = reglages(-20.0f, 10.0f, 0.1f, 0.6f);
    Stereo loud(48000, static_cast<float>(dbToGain(-2.0)));
    loud.run(engine, r);
    const double start = engine.getReductionDb();
    // The silence lasts exactly one release time, so the reduction in dB must have fallen to 1/e,
    // about 37 percent of its start.
    Stereo silence(static_cast<std::size_t>(0.6 * rate));
    silence.run(engine, r);
    EXPECT_NEAR(engine.getReductionDb() / start, std::exp(-1.0), 0.01);
}

// ---- Glide ---------------------------------------------------------------

TEST(Glide, RatioGlideDoesNotJumpTheAppliedGain)
{
    Prepared engine;
    constexpr float level = 0.8f;
    Stereo steady(48000, level);
    steady.run(engine, reglages(-20.0f, 2.0f, 0.1f, 0.3f));

    // The curve change alone moves the reduction from 0.5 x 18.06 = 9.03 dB to 16.26 dB, and this
    // 100 ms stretch must cover it without a step of 0.1 dB.
    Stereo after(4800, level);
    after.run(engine, reglages(-20.0f, 10.0f, 0.1f, 0.3f));

    const auto path = gainPath(steady.left.back(), after.left, level);
    EXPECT_LT(path.largestStep, 0.1);
    const double over = gainToDb(level) + 20.0;
    EXPECT_NEAR(path.last, -0.9 * over, 1e-3); // settled on the 10:1 curve
}

TEST(Glide, FirstBlockTakesItsSettingsWithoutGlide)
{
    Prepared engine;
    Stereo signal(64, 0.01f);
    // An engine that has just been prepared has no earlier settings to glide from, so the first
    // sample must already carry the full 12 dB. At -40 dB the signal is below the knee and is not
    // compressed.
    signal.run(engine, reglages(-30.0f, 4.0f, 0.1f, 0.1f, 12.0f));
    EXPECT_FLOAT_EQ(signal.left[0], static_cast<float>(0.01 * dbToGain(12.0)));
}

TEST(Glide, MakeUpGlidesWithAFiveMillisecondTimeConstantThenSnaps)
{
    Prepared engine;
    const auto quiet = [](float makeUp) { return reglages(-30.0f, 4.0f, 0.1f, 0.1f, makeUp); };
    Stereo first(64, 0.01f);
    // This block fixes the make-up at 0 dB without a glide, so the next one has a known starting
    // point.
    first.run(engine, quiet(0.0f));
    Stereo second(960, 0.01f);
    second.run(engine, quiet(12.0f));
    // 240 samples make one time constant at 48 kHz.
    EXPECT_NEAR(gainToDb(second.left[239] / 0.01), 12.0 * (1.0 - std::exp(-1.0)), 1e-3);
    // Index 959 ends the fourth time constant. The glide has then covered 12 x (1 - e^-4), about
    // 11.78 of the 12 dB.
    EXPECT_NEAR(gainToDb(second.left[959] / 0.01), 12.0 * (1.0 - std::exp(-4.0)), 1e-3);

    Stereo settled(4800, 0.01f);
    settled.run(engine, quiet(12.0f));
    // The comparison is exact: the gain has to land on its target, not merely come close.
    EXPECT_EQ(settled.left.back(), static_cast<float>(0.01f * std::exp(12.0 * 0.11512925464970229)));
}

// ---- Life cycle and guards -----------------------------------------------

TEST(Lifecycle, UnpreparedEngineLeavesSamplesUntouched)
{
    // Uses the plain class because prepare must not have been called.
    Compresseur engine;
    Stereo signal(256, 0.9f);
    signal.run(engine, reglages(-30.0f, 10.0f));
    EXPECT_EQ(signal.left, std::vector<float>(256, 0.9f));
}

TEST(Lifecycle, InvalidArgumentsLeaveSamplesUntouched)
{
    Prepared engine;
    std::vector<float> left(64, 0.9f), right(64, 0.9f);
    // One missing channel must reject the whole call, even though the left pointer is valid. The
    // 10 dB of make-up would show any sample that was touched.
    float* oneNull[] = { left.data(), nullptr };
    engine.process(oneNull, 2, 64, reglages(-30.0f, 10.0f, 0.1f, 0.1f, 10.0f));
    engine.process(nullptr, 2, 64, reglages(-30.0f, 10.0f));
    float* both[] = { left.data(), right.data() };
    // The last two calls pass valid buffers with no channels and then with no samples.
    engine.process(both, 0, 64, reglages(-30.0f, 10.0f));
    engine.process(both, 2, 0, reglages(-30.0f, 10.0f));
    EXPECT_EQ(left, std::vector<float>(64, 0.9f));
}

TEST(Lifecycle, MonoProcessesOnlyTheFirstChannel)
{
    Prepared engine;
    std::vector<float> left(64, 0.9f), right(64, 0.9f);
    float* channels[] = { left.data(), right.data() };
    engine.process(channels, 1, 64, reglages(-30.0f, 10.0f, 0.1f, 0.1f, 10.0f));
    EXPECT_NE(left[63], 0.9f);
    // The array holds two channels but the count says one, so the second must not be written.
    EXPECT_EQ(right, std::vector<float>(64, 0.9f));
}

TEST(Lifecycle, ReductionIsZeroAfterPrepareAndAfterSilence)
{
    Prepared engine;
    Stereo loud(4800, 0.9f);
    loud.run(engine, reglages(-20.0f, 4.0f, 0.1f, 0.1f));
    EXPECT_GT(engine.getReductionDb(), 0.0f);
    engine.prepare(rate);
    EXPECT_EQ(engine.getReductionDb(), 0.0f);

    // The buffer holds the output of the first run, not the original level. That is still about 5
    // dB over the threshold, so it produces a reduction again.
    loud.run(engine, reglages(-20.0f, 4.0f, 0.1f, 0.1f));
    // Three seconds are thirty release times. A plain exponential would still leave a tiny
    // remainder, but the reported reduction must be exactly zero.
    Stereo silence(static_cast<std::size_t>(3 * rate));
    silence.run(engine, reglages(-20.0f, 4.0f, 0.1f, 0.1f));
    EXPECT_EQ(engine.getReductionDb(), 0.0f);
}
