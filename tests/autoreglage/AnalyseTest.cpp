/*
 * Checks the automatic bus-compressor setting from recording to report: the track name picks a
 * profile, block levels mark which parts of the recording count, a bisection finds the threshold
 * that gives the profile's target reduction, and the result carries parameter values plus a French
 * sentence. Most tests feed deterministic noise or a hand-made reduction curve, so expected values
 * can be worked out on paper. The threshold search and the message composer are also called
 * directly, which separates their edge cases from the signal processing. One parameterised test
 * closes the loop by running the compressor itself with the returned settings and measuring what
 * it does.
 */
#include "autoreglage/Analyse.h"
#include "autoreglage/Texte.h"
#include "dsp/Compresseur.h"
#include "tests/support/Noise.h"

#include <gtest/gtest.h>

#include <random>

using namespace orvelle::autoreglage;

namespace
{
// The third argument stays at 3, so test inputs differ just in channel count, length and
// amplitude.
juce::AudioBuffer<float> noise(int channels, int samples, float amplitude) { return noiseBuffer(channels, samples, 3, amplitude); }

// A missing id is recorded as a failure and reading goes on with 0, since ASSERT macros cannot be
// used in a function that returns a value. The test still fails even where 0 happens to be the
// expected value.
float valueOf(const Resultat& r, const char* id)
{
    for (const auto& [name, value] : r.valeurs)
        if (name == id)
            return value;
    ADD_FAILURE() << "no value for " << id;
    return 0.0f;
}
} // namespace

struct ProfileCase
{
    const char* track;
    bool drums;
    const char* role;
};

class Profiles : public testing::TestWithParam<ProfileCase>
{
};

TEST_P(Profiles, TrackNameChoosesTheProfileAndTheRoleWord)
{
    // 24000 samples at 48 kHz are exactly half a second, the shortest length the analysis accepts;
    // a shorter buffer would fail on the error check below.
    const auto r = analyser(noise(2, 24000, 0.5f), 48000.0, GetParam().track);
    ASSERT_TRUE(r.erreur.isEmpty());
    // Ratio and attack are choice indices, not physical units: for drums 1 means 4:1 and 4 means
    // 10 ms, for the other profiles 0 means 2:1 and 5 means 30 ms.
    EXPECT_EQ(valueOf(r, "ratio"), GetParam().drums ? 1.0f : 0.0f);
    EXPECT_EQ(valueOf(r, "attack"), GetParam().drums ? 4.0f : 5.0f);
    EXPECT_TRUE(r.message.startsWith("Colle de " + juce::String(GetParam().role) + " : ")) << r.message;
    EXPECT_EQ(r.message.contains("4:1, Attack 10 ms"), GetParam().drums);
}

// The cases fix the matching rules: case is ignored, "Kitchen" matches through its start while
// "Kick" does not, an empty or blank name counts as the master, a drum word wins over "master",
// and an unmatched name such as "Guitars" falls back to the bus.
INSTANTIATE_TEST_SUITE_P(Names, Profiles,
                         testing::Values(ProfileCase { "Drum bus", true, "batterie" }, ProfileCase { "Kit", true, "batterie" },
                                         ProfileCase { "Kitchen", true, "batterie" }, ProfileCase { "BATTERIE", true, "batterie" },
                                         ProfileCase { "Kick", false, "bus" }, ProfileCase { "Master", false, "master" },
                                         ProfileCase { "Stereo Out", false, "master" }, ProfileCase { "2-Bus", false, "master" },
                                         ProfileCase { "Main", false, "master" }, ProfileCase { "", false, "master" },
                                         ProfileCase { "   ", false, "master" }, ProfileCase { "Guitars", false, "bus" },
                                         ProfileCase { "drum master", true, "batterie" }));

TEST(Analyse, ResultHoldsTheSevenValuesInTheirOrder)
{
    const auto r = analyser(noise(1, 48000, 0.7f), 48000.0, "Mix bus");
    ASSERT_TRUE(r.erreur.isEmpty());
    std::vector<juce::String> ids;
    // The order is part of the contract, because Auto sends the values to the host in the order of
    // this list.
    for (const auto& [id, value] : r.valeurs)
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<juce::String> { "threshold", "ratio", "attack", "release", "scHpf", "mix", "makeUp" }));
    EXPECT_EQ(valueOf(r, "release"), 4.0f);
    EXPECT_EQ(valueOf(r, "scHpf"), 2.0f);
    EXPECT_EQ(valueOf(r, "mix"), 100.0f);
    const float threshold = valueOf(r, "threshold");
    EXPECT_GE(threshold, -30.0f);
    EXPECT_LE(threshold, 6.0f);
    // A tenth has no exact float form, so the scaled value is compared with its nearest integer
    // within a tolerance.
    EXPECT_NEAR(threshold * 10.0f, std::round(threshold * 10.0f), 1e-3f) << "one decimal";
    // Half decibels are exact in binary, so the remainder can be compared with zero without a
    // tolerance.
    EXPECT_EQ(std::fmod(valueOf(r, "makeUp"), 0.5f), 0.0f);
}

TEST(Analyse, HalfASecondIsTheShortestRecording)
{
    // At 44.1 kHz half a second is 22050 samples: 22049 is refused here and 22050 passes further
    // down.
    const auto tooShort = analyser(noise(2, 22049, 0.5f), 44100.0, "");
    // The literal is cut in two because a hex escape takes in every hex digit that follows: the
    // "a" of the next word would otherwise become part of the escape.
    EXPECT_EQ(tooShort.erreur, utf8("je n'ai presque rien entendu : lance la lecture d'un passage o\xc3\xb9 \xc3\xa7"
                                    "a joue, puis clique sur Auto"));
    EXPECT_TRUE(tooShort.valeurs.empty());
    EXPECT_TRUE(tooShort.message.isEmpty());
    EXPECT_TRUE(analyser(noise(2, 22050, 0.5f), 44100.0, "").erreur.isEmpty());
    // A zero sample rate and a buffer without samples are reported through the error text as well,
    // so a caller has one field to test.
    EXPECT_FALSE(analyser(noise(2, 48000, 0.5f), 0.0, "").erreur.isEmpty());
    EXPECT_FALSE(analyser(juce::AudioBuffer<float>(), 48000.0, "").erreur.isEmpty());
}

TEST(Analyse, SilentMaterialEndsAtTheLowestThresholdWithAWarning)
{
    juce::AudioBuffer<float> silence(2, 48000);
    silence.clear();
    // Silence that is long enough is not an error. No threshold gives any reduction, so the search
    // stays at its lower end, the make-up has nothing to give back, and missing the 2 dB target by
    // more than half a decibel adds the warning.
    const auto r = analyser(silence, 48000.0, "Guitars");
    ASSERT_TRUE(r.erreur.isEmpty());
    EXPECT_EQ(valueOf(r, "threshold"), -30.0f);
    EXPECT_EQ(valueOf(r, "makeUp"), 0.0f);
    EXPECT_TRUE(r.message.endsWith(utf8("(le son arrive trop bas pour plus : monte-le avant Quillora)"))) << r.message;
}

TEST(Analyse, BlockLevelsUseFiftyMillisecondBlocksOfThirtyTwoSamples)
{
    // Fifty milliseconds are rounded down to whole chunks of 32: 44100 * 0.05 = 2205 gives 68
    // chunks, or 2176 samples, and 48000 * 0.05 = 2400 is already 75 chunks. At 200 Hz the 10
    // samples would round to nothing, so one chunk is the minimum.
    EXPECT_EQ(mesurerNiveaux(noise(1, 10000, 0.5f), 1, 44100.0).longueurBloc, 2176);
    EXPECT_EQ(mesurerNiveaux(noise(1, 10000, 0.5f), 1, 48000.0).longueurBloc, 2400);
    EXPECT_EQ(mesurerNiveaux(noise(1, 100, 0.5f), 1, 200.0).longueurBloc, 32);

    // Quiet blocks more than 20 dB under the loudest, or under -70 dB, do not count.
    auto audio = noise(1, 4800 * 3, 0.5f);
    // With 2400-sample blocks the edits hit blocks 1, 3 and 4 of six. Block 1 drops out at 26 dB
    // down, block 3 stays in at 14 dB down, and block 4 is silent.
    audio.applyGain(2400, 2400, 0.05f);  // -26 dB
    audio.applyGain(7200, 2400, 0.2f);   // -14 dB
    audio.clear(9600, 2400);
    const auto niveaux = mesurerNiveaux(audio, 1, 48000.0);
    EXPECT_EQ(niveaux.actifs, (std::vector<bool> { true, false, true, true, false, true }));
}

TEST(Search, RunsExactlyTwelveBisectionRoundsBetweenTheEnds)
{
    int calls = 0;
    const auto linear = [&](double threshold) {
        ++calls;
        return 10.0 - 0.25 * (threshold + 30.0); // 10 dB at -30, 1 dB at +6
    };
    const double found = chercherSeuil(linear, 2.0);
    // Both ends are evaluated first, then twelve midpoints. Twelve halvings shrink the 36 dB range
    // to 36 / 4096, about 0.009 dB, well below the 0.1 dB rounding.
    EXPECT_EQ(calls, 2 + 12);
    EXPECT_NEAR(found, 2.0, 1e-9); // 10 - 0.25 * 32 = 2: the exact crossing, rounded to 0.1
    EXPECT_NEAR(found * 10.0, std::round(found * 10.0), 1e-9);
}

TEST(Search, StopsAtTheEndsWhenTheTargetLiesOutside)
{
    int calls = 0;
    // The inner lambda copies the value, because the outer parameter is gone by the time the
    // search calls it; the counter is shared by reference.
    const auto constant = [&](double value) { return [&calls, value](double) { ++calls; return value; }; };
    // Reduction is greatest at the lowest threshold, so 1.5 dB there already rules out 2 dB and
    // one evaluation settles it.
    EXPECT_EQ(chercherSeuil(constant(1.5), 2.0), -30.0); // never reaches the target
    EXPECT_EQ(calls, 1);
    calls = 0;
    EXPECT_EQ(chercherSeuil(constant(9.0), 2.0), -30.0); // does not fall as the threshold rises
    EXPECT_EQ(calls, 2);
    calls = 0;
    // Still 8 dB at the highest threshold, above the target of 4: the search returns that end
    // after evaluating both, without bisecting.
    const auto alwaysLoud = [&](double threshold) { ++calls; return threshold < 0 ? 12.0 : 8.0; };
    EXPECT_EQ(chercherSeuil(alwaysLoud, 4.0), 6.0);
    EXPECT_EQ(calls, 2);
}

struct TieCase
{
    const char* name;
    // A plain function pointer accepts lambdas without captures, which is why the test body wraps
    // it in a second lambda to count the calls.
    double (*g)(double threshold); // reductions are exact binary values, so ties are exact
    double threshold;
    // One evaluation means the lowest end decided, two that both ends were needed, fourteen that
    // the bisection ran.
    int evaluations;
};

class SearchTies : public testing::TestWithParam<TieCase>
{
};

// A reduction exactly on the target counts as reached: at the lowest
// threshold the search stops there, at the highest it stops there, and a
// midpoint on target moves the lower end up.
TEST_P(SearchTies, AReductionEqualToTheTargetCountsAsReached)
{
    int calls = 0;
    const auto g = GetParam().g;
    const double found = chercherSeuil([&](double threshold) { ++calls; return g(threshold); }, 2.0);
    EXPECT_DOUBLE_EQ(found, GetParam().threshold);
    EXPECT_EQ(calls, GetParam().evaluations);
}

// In the last case the midpoint after -12 is -3, also on target, so the lower end moves again;
// then 1.5 gives 1 dB and the upper end comes down, closing in on 0. If a tie counted as missed,
// the upper end would drop to -12 and the result would land there instead.
INSTANTIATE_TEST_SUITE_P(
    Exact, SearchTies,
    testing::Values(
        TieCase { "LowestThresholdOnTarget", [](double x) { return x <= -12.0 ? 2.0 : 1.0; }, -30.0, 1 },
        TieCase { "HighestThresholdOnTarget", [](double x) { return x < 6.0 ? 3.0 : 2.0; }, 6.0, 2 },
        TieCase { "ReductionNotFallingByAnExactTie", [](double) { return 3.0; }, -30.0, 2 },
        // -12 is the first midpoint: on target, the search goes on above it, up to 0.
        TieCase { "MidpointOnTarget", [](double x) { return x < -12.0 ? 3.0 : (x <= 0.0 ? 2.0 : 1.0); }, 0.0, 14 }),
    [](const testing::TestParamInfo<TieCase>& tested) { return tested.param.name; });

namespace
{
// Loud and soft passages of whole 50 ms blocks (800 samples at 16 kHz); the
// soft ones sit more than 20 dB under the loud ones, so they do not count.
constexpr double fixtureRate = 16000.0;
// 800 samples are exactly 25 chunks of 32, so the analysis does not shorten its blocks at this
// rate and its block edges fall on the passage edges.
constexpr int blockLength = 800;
constexpr int blocksPerPassage = 4;

juce::AudioBuffer<float> passages(int count)
{
    auto audio = noiseBuffer(2, count * blocksPerPassage * blockLength, 17, 0.6f);
    // Odd passages are scaled by 0.04, about 28 dB down, beyond the 20 dB limit. The first passage
    // stays loud, so any count of one or more has something to measure.
    for (int p = 1; p < count; p += 2)
        audio.applyGain(p * blocksPerPassage * blockLength, blocksPerPassage * blockLength, 0.04f);
    return audio;
}

// A passage is 3200 samples, a multiple of 32, so the first sample of a chunk decides for the
// whole chunk.
bool inLoudPassage(int sample) { return (sample / (blocksPerPassage * blockLength)) % 2 == 0; }

// The profile's engine over the recording, the way the analysis measures it:
// a warm-up pass, then the reduction after every 32-sample chunk of the loud passages.
double simulatedReduction(const juce::AudioBuffer<float>& audio, float threshold, float ratio, float attackMs)
{
    constexpr int chunk = 32;
    // One engine serves both passes: the second starts with the state the first one left, so the
    // attack from rest does not pull the average down.
    Compresseur engine;
    engine.prepare(fixtureRate);
    // The engine takes physical values here, such as 2 for 2:1 and 30 for milliseconds, not the
    // indices found in the analysis result.
    const Reglages settings { threshold, ratio, attackMs, 0.0f, 0.0f, 100.0f, 90.0f };
    double sum = 0.0;
    int count = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (int start = 0; start < audio.getNumSamples(); start += chunk)
        {
            // The engine gets writable pointers, so each chunk is copied out and the second pass
            // reads the same recording as the first.
            float left[chunk], right[chunk];
            std::copy_n(audio.getReadPointer(0, start), chunk, left);
            std::copy_n(audio.getReadPointer(1, start), chunk, right);
            float* channels[] = { left, right };
            engine.process(channels, 2, chunk, settings);
            if (pass == 1 && inLoudPassage(start))
            {
                sum += engine.getReductionDb();
                ++count;
            }
        }
    // The count cannot be zero for a recording that opens with a loud passage; eight passages give
    // 4 * 100 readings.
    return sum / count;
}
} // namespace

// Ratio, attack and target are written out again here, independently of the analysis, so a changed
// profile shows up as a mismatch.
struct TargetCase
{
    const char* track;
    float ratio, attackMs;
    double target;
};

class TargetReduction : public testing::TestWithParam<TargetCase>
{
};

// The heart of the analysis: the settings it returns make the compressor
// reach the profile's target on the loud passages, and the make-up gives that back.
TEST_P(TargetReduction, TheChosenSettingsReachTheProfilesTarget)
{
    const auto audio = passages(8);
    const auto r = analyser(audio, fixtureRate, GetParam().track);
    ASSERT_TRUE(r.erreur.isEmpty());
    const float threshold = valueOf(r, "threshold");
    // A threshold at either end may mean the target was not reached, and the comparison below
    // would then prove nothing.
    ASSERT_GT(threshold, -29.0f);
    ASSERT_LT(threshold, 5.0f);

    // The threshold is rounded to 0.1 dB: at 2:1 and 4:1 that moves the reduction by under 0.04 dB.
    const double reduction = simulatedReduction(audio, threshold, GetParam().ratio, GetParam().attackMs);
    EXPECT_NEAR(reduction, GetParam().target, 0.05);
    // The make-up is the reduction rounded to the nearest half decibel: 2.04 becomes 4.08, then 4,
    // then 2.0.
    EXPECT_EQ(valueOf(r, "makeUp"), static_cast<float>(std::round(2.0 * reduction) / 2.0));
    // The expected text stops at the "r" of the word, before its accented letter, so it needs no
    // UTF-8 conversion.
    EXPECT_TRUE(r.message.contains(juce::String(reduction, 1).replaceCharacter('.', ',') + " dB de r")) << r.message;
}

// The track doubles as the test's name, which GoogleTest limits to letters, digits and
// underscores: a track with a space needs another name generator.
INSTANTIATE_TEST_SUITE_P(Profiles, TargetReduction,
                         testing::Values(TargetCase { "Guitars", 2.0f, 30.0f, 2.0 }, TargetCase { "Drums", 4.0f, 10.0f, 4.0 }),
                         [](const testing::TestParamInfo<TargetCase>& tested) { return tested.param.track; });

TEST(Report, MixBusAndDrumExamplesReadWordForWord)
{
    EXPECT_EQ(composerMessage("Mix bus", -14.3, 2.04),
              utf8("Colle de master : Threshold \xe2\x88\x92" "14,3 dB, 2:1 \xe2\x86\x92 2,0 dB de r\xc3\xa9"
                   "duction, Make-Up +2 dB"));
    // 6.8 dB doubles to 13.6, rounds to 14 and gives +7 dB. At the top threshold it also exceeds
    // the 4 dB target by more than half a decibel, hence the warning.
    EXPECT_EQ(composerMessage("Batterie", 6.0, 6.8),
              utf8("Colle de batterie : Threshold +6,0 dB, 4:1, Attack 10 ms \xe2\x86\x92 6,8 dB de r\xc3\xa9"
                   "duction, Make-Up +7 dB (le son arrive tr\xc3\xa8s fort : baisse-le avant Quillora)"));
}

struct TextCase
{
    double threshold;
    const char* text;
};

TEST(Report, ThresholdTextHasACommaAndATrueMinusSign)
{
    // The sign follows the rounded value, not the raw one: -0.04 rounds to zero and prints without
    // a minus.
    const std::vector<TextCase> cases { { -12.5, "\xe2\x88\x92" "12,5" }, { 3.0, "+3,0" }, { 0.0, "0,0" },
                                        { -30.0, "\xe2\x88\x92" "30,0" }, { -0.04, "0,0" }, { 6.0, "+6,0" } };
    for (const auto& c : cases)
        EXPECT_EQ(texteSeuil(c.threshold), utf8(c.text)) << c.threshold;
}

TEST(Report, MakeUpPrintsWithoutDecimalsWhenWhole)
{
    EXPECT_TRUE(composerMessage("Guitars", -20.0, 2.1).contains("2,1 dB de r")); // reduction keeps one decimal
    EXPECT_TRUE(composerMessage("Guitars", -20.0, 2.1).endsWith("Make-Up +2 dB"));
    // 2.4 doubles to 4.8, rounds to 5 and gives 2.5, so the decimal is kept; 2.1 gives 4.2, then
    // 4, and prints as a whole 2. A zero make-up still carries its plus sign.
    EXPECT_TRUE(composerMessage("Guitars", -20.0, 2.4).endsWith("Make-Up +2,5 dB"));
    EXPECT_TRUE(composerMessage("Guitars", -20.0, 0.1).endsWith("Make-Up +0 dB"));
}

struct WarningCase
{
    const char* track;
    double threshold, reduction;
    const char* warning; // nullptr: none
};

TEST(Report, WarningsOnlyAtTheEndsAndBeyondHalfADecibel)
{
    const char* tooLow = " (le son arrive trop bas pour plus : monte-le avant Quillora)";
    const char* tooLoud = " (le son arrive tr\xc3\xa8s fort : baisse-le avant Quillora)";
    // A warning needs both an end of the range and a miss of more than 0.5 dB. Guitars aim at 2
    // dB, so 1.4 warns and 1.5 does not; drums aim at 4 dB, so 4.6 warns and 4.5 does not. At 5.9
    // even 9 dB stays without a warning.
    const std::vector<WarningCase> cases {
        { "Guitars", -30.0, 1.4, tooLow },  { "Guitars", -30.0, 1.5, nullptr }, { "Guitars", -20.0, 0.5, nullptr },
        { "Drums", 6.0, 4.6, tooLoud },    { "Drums", 6.0, 4.5, nullptr },     { "Drums", 5.9, 9.0, nullptr },
        { "Drums", -30.0, 3.4, tooLow },
    };
    for (const auto& c : cases)
    {
        const auto message = composerMessage(c.track, c.threshold, c.reduction);
        // A failed EXPECT_TRUE prints just "false", so the trace adds the composed message.
        SCOPED_TRACE(message);
        if (c.warning == nullptr)
            EXPECT_TRUE(message.endsWith(" dB"));
        else
            EXPECT_TRUE(message.endsWith(utf8(c.warning)));
    }
}
