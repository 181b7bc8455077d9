/*
 * Runs the processor block by block and compares its output, bit for bit, with a Compresseur that
 * the test drives itself using the settings from lireReglages. The processor works in place, so a
 * test copies its buffer first and gives the copy to the reference engine. Around that comparison
 * sit checks of the channel layout, the floating-point mode, the input meters and the mapping from
 * raw parameter values to engine settings. The last part covers prepareToPlay: a second call must
 * leave no trace of earlier audio, and unusual rates or block sizes must still let audio through.
 */
#include "dsp/TableParametres.h"
#include "plugin/QuilloraProcessor.h"
#include "tests/support/SetParameter.h"
#include "tests/support/Noise.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>
#include <xmmintrin.h>

namespace
{
constexpr double rate = 48000.0;

// Compares bytes, not values, so a one-bit rounding difference fails, as does 0.0 against -0.0.
// The length comes from `a`: `b` must hold at least as many samples, and the channel must exist in
// both.
bool sameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    return std::memcmp(a.getReadPointer(channel), b.getReadPointer(channel),
                       sizeof(float) * static_cast<size_t>(a.getNumSamples())) == 0;
}

// Gives the input and output bus the same channel set. The layout is set before prepareToPlay, so
// that preparation already sees it. A refused layout ends this helper and marks the test as
// failed, but the calling test still runs on.
void useLayout(QuilloraProcessor& processor, const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    ASSERT_TRUE(processor.setBusesLayout(layout));
}

// Sends one block through with no MIDI. The block length is the buffer's own, which need not match
// the one announced to prepareToPlay.
void process(QuilloraProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
}
} // namespace

TEST(BlockProcessing, UnpreparedInstancePassesAudioUnchanged)
{
    QuilloraProcessor processor;
    // With noise peaking above 0.8, a threshold this low would visibly change the samples if the
    // engine ran.
    setParameter(processor, "threshold", -30.0f);
    auto buffer = noiseBuffer(2, 512, 1);
    const auto input = buffer;
    process(processor, buffer);
    EXPECT_TRUE(sameSamples(buffer, input, 0) && sameSamples(buffer, input, 1));
    EXPECT_GT(processor.creteEntree.load(), 0.8f); // the meters still run
}

TEST(BlockProcessing, StereoOutputIsTheEngineRunDirectly)
{
    QuilloraProcessor processor;
    processor.prepareToPlay(rate, 256);
    setParameter(processor, "threshold", -24.0f);
    setParameter(processor, "ratio", 2.0f);
    setParameter(processor, "scHpf", 1.0f);
    setParameter(processor, "makeUp", 4.0f);

    // Lives outside the loop because its envelopes carry over from block to block, as those inside
    // the processor do. Recreating it for each block would make the comparison fail after the
    // first one.
    Compresseur engine;
    engine.prepare(rate);
    for (unsigned block = 0; block < 8; ++block)
    {
        // A change in mid-stream: both engines have the same four blocks behind them and receive
        // the new release from block 4 on, so the way they move to a new setting is compared as
        // well.
        if (block == 4)
            setParameter(processor, "release", 1.0f);
        auto buffer = noiseBuffer(2, 256, block);
        auto expected = buffer;
        // The reference reads its settings from the processor after the change above and before
        // the processor runs, so both work on block n with the same values.
        engine.process(expected.getArrayOfWritePointers(), 2, 256, processor.lireReglages());
        process(processor, buffer);
        ASSERT_TRUE(sameSamples(buffer, expected, 0) && sameSamples(buffer, expected, 1)) << block;
    }
    EXPECT_EQ(processor.compresseur.getReductionDb(), engine.getReductionDb());
}

TEST(BlockProcessing, MonoLayoutRunsOneChannelAndClearsTheRest)
{
    QuilloraProcessor processor;
    useLayout(processor, juce::AudioChannelSet::mono());
    processor.prepareToPlay(rate, 512);
    setParameter(processor, "threshold", -30.0f);

    // Three channels for a mono layout: a host may hand over a buffer wider than the bus. Channel
    // 0 must match an engine run on one channel, and the noise in channels 1 and 2 must be gone.
    auto buffer = noiseBuffer(3, 512, 2);
    auto expected = buffer;
    Compresseur engine;
    engine.prepare(rate);
    engine.process(expected.getArrayOfWritePointers(), 1, 512, processor.lireReglages());

    process(processor, buffer);
    EXPECT_TRUE(sameSamples(buffer, expected, 0));
    EXPECT_EQ(buffer.getMagnitude(1, 0, 512), 0.0f);
    EXPECT_EQ(buffer.getMagnitude(2, 0, 512), 0.0f);
}

TEST(BlockProcessing, ExtraBufferChannelsAreCleared)
{
    QuilloraProcessor processor;
    processor.prepareToPlay(rate, 128);
    auto buffer = noiseBuffer(4, 128, 3);
    process(processor, buffer);
    // Shows that clearing starts after the second channel: channel 1 still carries sound, while 2
    // and 3 are zero.
    EXPECT_GT(buffer.getMagnitude(1, 0, 128), 0.0f);
    EXPECT_EQ(buffer.getMagnitude(2, 0, 128), 0.0f);
    EXPECT_EQ(buffer.getMagnitude(3, 0, 128), 0.0f);
}

// Denormal input reads as zero inside the call, and the caller's floating-point
// mode is what it was afterwards, whether or not it already flushed denormals.
TEST(BlockProcessing, RunsWithDenormalsFlushedAndRestoresTheCallersMode)
{
    // Two bits of the SSE control register: 0x8000 flushes denormal results to zero and 0x0040
    // reads denormal inputs as zero.
    constexpr unsigned flushToZeroAndDenormalsAreZero = 0x8040;
    QuilloraProcessor processor;
    processor.prepareToPlay(rate, 64);
    // A gain other than 1. Without flushing, 1e-40 times about 1.12 is still a nonzero denormal,
    // so the zero output below can be told apart from a plain multiplication.
    setParameter(processor, "makeUp", 1.0f);
    const auto callerMode = _mm_getcsr();
    for (const unsigned mode : { callerMode & ~flushToZeroAndDenormalsAreZero, callerMode | flushToZeroAndDenormalsAreZero })
    {
        _mm_setcsr(mode);
        juce::AudioBuffer<float> buffer(2, 64);
        // 1e-40 lies below the smallest normal float, about 1.18e-38.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1e-40f, 64);
        process(processor, buffer);
        // Read straight after the call and compared as a whole register, so its exception flags
        // and rounding bits count too, not just the two flush bits.
        const auto after = _mm_getcsr();
        // Put back before the checks: while denormals read as zero, a leftover denormal in the
        // buffer would compare equal to 0.0 and hide a failure.
        _mm_setcsr(callerMode);
        EXPECT_EQ(after, mode);
        EXPECT_EQ(buffer.getMagnitude(0, 0, 64), 0.0f);
    }
}

struct SignalCase
{
    const char* name;
    // Linear amplitude, not decibels: 0.001 is -60 dBFS, since 20 * log10(0.001) = -60.
    float peak;
    // Whether the block must set dernierSignalMs, which is not above zero in a fresh instance.
    bool stampsLastSignal;
};

class InputMeter : public testing::TestWithParam<SignalCase>
{
};

TEST_P(InputMeter, CountsBlocksAtOrBelowMinusSixtyDbfsAsSilence)
{
    QuilloraProcessor processor;
    processor.prepareToPlay(rate, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    // One negative sample in the second channel: the meter has to take the absolute value and look
    // beyond channel 0 to find it.
    buffer.setSample(1, 17, -GetParam().peak);
    process(processor, buffer);
    EXPECT_EQ(processor.creteEntree.load(), GetParam().peak);
    EXPECT_EQ(processor.dernierSignalMs.load() > 0.0, GetParam().stampsLastSignal);
}

// The limit itself still counts as silence, so the comparison is strict: 0.001 leaves no stamp,
// while 0.0011, about -59.2 dBFS, does.
INSTANTIATE_TEST_SUITE_P(Cases, InputMeter,
                         testing::Values(SignalCase { "DigitalSilence", 0.0f, false },
                                         SignalCase { "ExactlyMinusSixty", 0.001f, false },
                                         SignalCase { "JustAbove", 0.0011f, true }),
                         [](const testing::TestParamInfo<SignalCase>& tested) { return tested.param.name; });

TEST(InputMeter, PeakAccumulatesUntilAReaderTakesIt)
{
    QuilloraProcessor processor;
    processor.prepareToPlay(rate, 64);
    // The highest peak stands in the middle, so neither keeping the first block's value nor
    // overwriting with the last one's gives 0.7.
    for (float peak : { 0.3f, 0.7f, 0.2f })
    {
        juce::AudioBuffer<float> buffer(2, 64);
        buffer.clear();
        buffer.setSample(0, 5, peak);
        process(processor, buffer);
    }
    // Reading and resetting in one atomic step means that a peak written by the audio thread in
    // between is not lost.
    EXPECT_EQ(processor.creteEntree.exchange(0.0f), 0.7f);
    EXPECT_EQ(processor.creteEntree.load(), 0.0f);
}

struct RawCase
{
    int parameter; // index in host order
    float raw;
    float expected;
};

class RawMapping : public testing::TestWithParam<RawCase>
{
};

TEST_P(RawMapping, RoundsChoiceIndexesToEvenAndLimitsThem)
{
    // A valid value for each parameter, in host order. The case replaces one entry, and the others
    // keep the mapping within its ranges.
    std::array<float, parametres::table.size()> raw { -10.0f, 1.0f, 4.0f, 4.0f, 0.0f, 100.0f, 0.0f };
    raw[static_cast<size_t>(GetParam().parameter)] = GetParam().raw;
    const auto r = parametres::reglagesDe(raw);
    // Must follow the host order of the table, since the case's index selects both the raw entry
    // and the field checked.
    const float fields[] = { r.threshold, r.ratio, r.attack, r.release, r.makeUp, r.mix, r.scHpf };
    EXPECT_EQ(fields[GetParam().parameter], GetParam().expected);
}

// Halves go to the even index: 1.5 becomes 2 and gives 10, 0.5 becomes 0 and gives 2, and an
// attack index of 2.5 becomes 2 and gives 1, where rounding up would pick the next choice. Indexes
// outside the list stop at its ends: ratio -3 gives 2 and scHpf 5 gives 150. Threshold, make-up
// and mix pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, RawMapping,
                         testing::Values(RawCase { 0, -12.3f, -12.3f }, RawCase { 1, 1.5f, 10.0f }, RawCase { 1, 0.5f, 2.0f },
                                         RawCase { 1, -3.0f, 2.0f }, RawCase { 1, 7.0f, 10.0f }, RawCase { 2, 2.5f, 1.0f },
                                         RawCase { 2, 9.0f, 30.0f }, RawCase { 3, 3.6f, 0.0f }, RawCase { 3, 3.4f, 1.2f },
                                         RawCase { 3, 0.0f, 0.1f }, RawCase { 4, 7.5f, 7.5f }, RawCase { 5, 42.0f, 42.0f },
                                         RawCase { 6, 0.0f, 0.0f }, RawCase { 6, 1.0f, 60.0f }, RawCase { 6, 2.0f, 90.0f },
                                         RawCase { 6, 3.0f, 150.0f }, RawCase { 6, 5.0f, 150.0f }));

// ---- Preparing -------------------------------------------------------------

namespace
{
// Shared by both instances so that they differ in their past and not in their settings. The
// threshold is an argument because it has to change between the two runs: a glide left over from
// -30 to -10 would show in the first block.
void setPlayedSettings(QuilloraProcessor& processor, float threshold)
{
    setParameter(processor, "threshold", threshold);
    setParameter(processor, "ratio", 0.0f);   // 2:1
    setParameter(processor, "release", 3.0f); // 1.2 s: the envelopes are still high when playback stops
    setParameter(processor, "scHpf", 1.0f);   // 60 Hz
}
} // namespace

// Play, stop, prepare again: the first block takes its settings without a
// glide, from empty envelopes and empty filter memories, as a fresh instance does.
TEST(Prepare, PreparingAgainStartsLikeAFreshInstance)
{
    QuilloraProcessor played;
    played.prepareToPlay(rate, 512);
    setPlayedSettings(played, -30.0f);
    for (unsigned block = 0; block < 40; ++block)
    {
        // Loud, with a DC offset that the side-chain filter's low state holds.
        auto buffer = noiseBuffer(2, 512, block, 0.3f);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::add(buffer.getWritePointer(c), 0.5f, 512);
        process(played, buffer);
    }
    // Makes sure there is something to forget. Without a deep reduction at this point, the
    // comparison below could pass even if nothing had been reset.
    ASSERT_GT(played.compresseur.getReductionDb(), 10.0f);
    played.releaseResources();
    // Set while stopped, before preparing, in the same order as for the fresh instance.
    setPlayedSettings(played, -10.0f);
    played.prepareToPlay(rate, 512);

    QuilloraProcessor fresh;
    setPlayedSettings(fresh, -10.0f);
    fresh.prepareToPlay(rate, 512);

    auto a = noiseBuffer(2, 512, 99, 0.5f);
    auto b = a;
    process(played, a);
    process(fresh, b);
    EXPECT_TRUE(sameSamples(a, b, 0) && sameSamples(a, b, 1));
    EXPECT_EQ(played.compresseur.getReductionDb(), fresh.compresseur.getReductionDb());
}

struct RateCase
{
    const char* name;
    double sampleRate;
    // What prepareToPlay is told; `block` is the length that really arrives, which may be larger.
    int announcedBlock;
    int block;
    int recordingLength; // samples of six seconds at the engine's rate; 0: cannot record
};

class PrepareRates : public testing::TestWithParam<RateCase>
{
};

// Whatever the host announces, audio goes through the engine at its rate
// (48000 Hz for an invalid one) and the Auto setting records at that same
// rate, or says it cannot.
TEST_P(PrepareRates, AudioFlowsAndTheAutoRecordsAtTheEnginesRate)
{
    const auto& param = GetParam();
    QuilloraProcessor processor;
    setParameter(processor, "threshold", -30.0f);
    setParameter(processor, "attack", 0.0f); // 0.1 ms: even at 1e12 Hz the gain moves within a block
    processor.prepareToPlay(param.sampleRate, param.announcedBlock);
    EXPECT_EQ(processor.autoReglage.getLongueurCapture(), param.recordingLength);

    // Clicked after preparing and before the block, so that this block is the first one recorded.
    processor.autoReglage.cliquer(&processor.gestes);
    auto buffer = noiseBuffer(2, param.block, 4);
    const auto input = buffer;
    auto expected = buffer;
    Compresseur engine;
    // Receives the host's rate as it stands, even NaN or a negative one, so the reference has to
    // settle on the same rate as the processor for the samples to match.
    engine.prepare(param.sampleRate);
    engine.process(expected.getArrayOfWritePointers(), 2, param.block, processor.lireReglages());
    process(processor, buffer);
    EXPECT_TRUE(sameSamples(buffer, expected, 0) && sameSamples(buffer, expected, 1));
    // Guards the comparison above, which would also hold if both engines had left the audio alone.
    EXPECT_FALSE(sameSamples(buffer, input, 0)) << "compressed";

    const auto& autoReglage = processor.autoReglage;
    if (param.recordingLength == 0)
    {
        EXPECT_EQ(autoReglage.getEtat(), orvelle::autoreglage::Auto::echec);
        // The literal is split after the last accent because a hex escape takes in every hex digit
        // that follows: joined, the "c" of "chantillonnage" would become part of \xa9.
        EXPECT_EQ(autoReglage.getMessage(), juce::String::fromUTF8("Auto : je ne peux pas enregistrer \xc3\xa0 cette "
                                                                    "fr\xc3\xa9quence d'\xc3\xa9" "chantillonnage."));
    }
    else
    {
        EXPECT_EQ(autoReglage.getEtat(), orvelle::autoreglage::Auto::ecoute);
        // A block longer than the recording is cut: at 1 Hz six seconds are 6 samples, so 8192
        // incoming samples leave 6 written.
        EXPECT_EQ(autoReglage.getEcrits(), std::min(param.block, param.recordingLength));
    }
}

// Lengths are six times the rate: 44100 gives 264600 and 96000 gives 576000. The invalid rates
// fall back to 48000 and give 288000. The two highest rates expect 0, the refusal, while their
// audio is still compressed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareRates,
    testing::Values(RateCase { "Usual", 44100.0, 512, 512, 264600 },
                    RateCase { "BlockLargerThanAnnounced", 48000.0, 64, 4096, 288000 },
                    RateCase { "NoBlockSizeAnnounced", 48000.0, 0, 256, 288000 },
                    RateCase { "NegativeBlockSizeAnnounced", 96000.0, -1, 256, 576000 },
                    RateCase { "ZeroRate", 0.0, 512, 512, 288000 },
                    RateCase { "NegativeRate", -44100.0, 512, 512, 288000 },
                    RateCase { "NanRate", std::numeric_limits<double>::quiet_NaN(), 512, 512, 288000 },
                    RateCase { "InfiniteRate", std::numeric_limits<double>::infinity(), 512, 1024, 288000 },
                    RateCase { "OneHertzWithALargerBlock", 1.0, 1, 8192, 6 },
                    RateCase { "AboveTheRecordableRates", 2e6, 512, 512, 0 },
                    RateCase { "AbsurdRate", 1e12, 512, 512, 0 }),
    [](const testing::TestParamInfo<RateCase>& tested) { return tested.param.name; });
