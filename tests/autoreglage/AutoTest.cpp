// The Auto state machine with the processor, on a real message loop, with the
// 25-second limit driven by a test clock.
#include "autoreglage/Texte.h"
#include "plugin/QuilloraProcessor.h"
#include "tests/support/Attente.h"
#include "tests/support/HostListener.h"
#include "tests/support/Noise.h"
#include "tests/support/SetParameter.h"
#include "tests/support/ThreadNames.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

using orvelle::autoreglage::Auto;
using orvelle::autoreglage::Resultat;
using orvelle::autoreglage::utf8;

namespace
{
constexpr double rate = 8000.0; // short recordings keep the real analysis quick
constexpr int blockSize = 400;  // 50 ms

// Shared by two outcomes at the time limit: no sound at all, and less than two seconds of it.
const juce::String nothingHeard = utf8("Auto : je n'ai rien entendu : lance la lecture d'un passage o\xc3\xb9 ta piste joue, puis clique sur Auto.");

class AutoRun : public testing::Test
{
protected:
    QuilloraProcessor processor;
    Auto& autoReglage = processor.autoReglage;
    // Milliseconds, moved by the tests alone. Starting at 1000 rather than 0 means the limit has
    // to be counted from the click.
    double now = 1000.0;

    void SetUp() override
    {
        autoReglage.setHorloge([this] { return now; });
        // Needed before a click can start listening; without it the click ends in the failure
        // state.
        processor.prepareToPlay(rate, blockSize);
    }

    // The same click starts a run, stops one that is listening, or undoes an applied result,
    // depending on the current state.
    void click() { autoReglage.cliquer(&processor.gestes); }

    // Host blocks of sound (or silence) for the given seconds.
    void play(double seconds, float level = 0.5f, int channels = 2)
    {
        playSamples(static_cast<int>(seconds * rate), level, channels);
    }

    // Exactly this many samples, in host blocks; the last one may be shorter.
    void playSamples(int total, float level = 0.5f, int channels = 2)
    {
        juce::MidiBuffer midi;
        // The generator restarts from the same seed at each call, so equal calls produce equal
        // sound.
        juce::Random random(7);
        for (int start = 0; start < total; start += blockSize)
        {
            // The shorter last block lets a test hit an exact total: 15999 samples are 39 blocks
            // of 400 and one of 399.
            juce::AudioBuffer<float> block(channels, std::min(blockSize, total - start));
            for (int c = 0; c < channels; ++c)
                for (int n = 0; n < block.getNumSamples(); ++n)
                    block.setSample(c, n, level * (random.nextFloat() * 2.0f - 1.0f));
            processor.processBlock(block, midi);
        }
    }

    // An analysis that only notes how much it was given.
    void analyseQuickly(int& samplesGiven)
    {
        // The counter is written on the analysis thread through a reference, so it must outlive
        // the run, and a test reads it after the final state has been reached.
        autoReglage.setAnalyse([&samplesGiven](const juce::AudioBuffer<float>& audio, double) {
            samplesGiven = audio.getNumSamples();
            return Resultat { { { "mix", 50.0f } }, "fait", {} };
        });
    }

    // The timeout is real time, unlike the test clock. A timeout is noted with EXPECT, so the rest
    // of the test still runs, including lines that release a blocked analysis.
    void waitFor(Auto::Etat state, int timeoutMs = 5000)
    {
        EXPECT_TRUE(attendreQue([&] { return autoReglage.getEtat() == state; }, timeoutMs)) << "state " << autoReglage.getEtat();
    }

    // Gives the value in the parameter's own unit or index, not the host's 0 to 1. The id must
    // exist: JUCE returns a null pointer for an unknown one, and it is dereferenced here.
    float raw(const char* id) { return *processor.arbreParametres.getRawParameterValue(id); }

    void set(const char* id, float value) { setParameter(processor, id, value); }
};
} // namespace

namespace
{
// Seven values in memory: all the Auto setting needs of a plug-in.
class ParametersInMemory : public orvelle::autoreglage::AccesParametres
{
public:
    std::map<juce::String, float> values { { "mix", 100.0f }, { "threshold", -10.0f } };
    juce::StringArray settings;

    // An unknown id gives nullopt, not zero, which lets Auto tell "no such parameter" from a real
    // value when it notes what to undo.
    std::optional<float> lire(const juce::String& id) const override
    {
        const auto it = values.find(id);
        return it == values.end() ? std::nullopt : std::optional<float>(it->second);
    }

    void regler(const juce::String& id, float brut) override
    {
        // Each request is logged before the lookup, so a setting for an unknown id is visible to
        // the test even though it changes nothing.
        settings.add(id + "=" + juce::String(brut));
        if (values.count(id) != 0)
            values[id] = brut;
    }
};
} // namespace

TEST(AutoAlone, AppliesAndUndoesThroughItsParameterInterfaceWithoutAProcessor)
{
    Auto autoReglage;
    autoReglage.setHorloge([] { return 0.0; });
    autoReglage.setAnalyse([](const juce::AudioBuffer<float>&, double) {
        // "knee" does not exist in the parameter map: it is sent when the result is applied but
        // leaves no old value to restore.
        return Resultat { { { "mix", 40.0f }, { "knee", 3.0f } }, "fait", {} };
    });
    autoReglage.preparer(rate, 2);
    ParametersInMemory parameters;
    autoReglage.cliquer(&parameters);

    juce::AudioBuffer<float> block(2, blockSize);
    juce::Random random(3);
    // Seven seconds are 56000 samples, more than the 48000 of a six-second recording, so the
    // analysis starts without moving the clock, which stands still here.
    for (int start = 0; start < static_cast<int>(7.0 * rate); start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < blockSize; ++n)
                block.setSample(c, n, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
        autoReglage.capturer(block);
    }
    ASSERT_TRUE(attendreQue([&] { return autoReglage.getEtat() == Auto::applique; }, 5000)) << autoReglage.getEtat();
    EXPECT_EQ(parameters.settings, juce::StringArray({ "mix=40", "knee=3" }));

    autoReglage.cliquer(&parameters); // undo: only what existed is given back
    EXPECT_EQ(parameters.settings, juce::StringArray({ "mix=40", "knee=3", "mix=100" }));
    EXPECT_EQ(parameters.values.at("mix"), 100.0f);
}

// The processor is built but prepareToPlay is not called, so there is no recording buffer to
// listen into.
TEST(AutoUnprepared, ClickBeforePlaybackFailsWithTheNotReadyText)
{
    QuilloraProcessor processor;
    processor.autoReglage.cliquer(&processor.gestes);
    EXPECT_EQ(processor.autoReglage.getEtat(), Auto::echec);
    EXPECT_EQ(processor.autoReglage.getMessage(), utf8("Auto : le plugin n'est pas encore pr\xc3\xaat : relance la lecture."));
}

TEST_F(AutoRun, SilenceForTwentyFiveSecondsFailsWithNothingHeard)
{
    click();
    EXPECT_EQ(autoReglage.getEtat(), Auto::ecoute);
    // Peaks stay at or below 0.0005, under the recording gate of 0.001, so the blocks pass through
    // without being counted.
    play(2.0, 0.0005f);
    EXPECT_EQ(autoReglage.getEcrits(), 0);
    // 24.9 seconds on the test clock; pumping the message loop for 250 ms gives the state machine
    // time to notice a limit that came too early.
    now += 24900.0;
    pomper(250);
    EXPECT_EQ(autoReglage.getEtat(), Auto::ecoute);
    // Exactly 25000 ms since the click: the limit itself already ends the listening.
    now += 100.0;
    waitFor(Auto::echec);
    EXPECT_EQ(autoReglage.getMessage(), nothingHeard);
}

TEST_F(AutoRun, ThreeSecondsOfSoundAreAnalysedAfterTwentyFiveSeconds)
{
    click();
    play(3.0);
    // Three seconds are enough to analyse but do not fill the recording, so listening has to go on
    // until the time limit.
    pomper(250);
    EXPECT_EQ(autoReglage.getEtat(), Auto::ecoute);
    now += 25000.0;
    waitFor(Auto::applique);
    EXPECT_TRUE(autoReglage.getMessage().startsWith("Colle de master")) << autoReglage.getMessage();
}

TEST_F(AutoRun, OneSecondOfSoundFailsAfterTwentyFiveSeconds)
{
    click();
    // One second is below the two-second minimum, so the limit ends the run with the same text as
    // silence.
    play(1.0);
    now += 25000.0;
    waitFor(Auto::echec);
    EXPECT_EQ(autoReglage.getMessage(), nothingHeard);
}

TEST_F(AutoRun, SixSecondsFillTheRecordingAndTheAnalysisStartsAtTheNextTick)
{
    click();
    play(7.0);
    // The count stops at the capacity of 48000 samples although 56000 were played.
    EXPECT_EQ(autoReglage.getEcrits(), autoReglage.getLongueurCapture());
    waitFor(Auto::applique);
    EXPECT_EQ(raw("release"), 4.0f);
    EXPECT_EQ(raw("scHpf"), 2.0f);
}

TEST_F(AutoRun, TheAnalysisRunsOnAThreadLinuxShowsByName)
{
    juce::String name;
    autoReglage.setAnalyse([&name](const juce::AudioBuffer<float>&, double) {
        // Written on the analysis thread and read once the result has been applied, when that
        // thread's function has returned.
        name = currentThreadName();
        return Resultat { { { "mix", 50.0f } }, "fait", {} };
    });
    click();
    play(7.0);
    waitFor(Auto::applique);
    // Linux keeps at most 15 characters of a thread name; these 13 fit without being cut.
    EXPECT_EQ(name, "Quillora auto");
}

TEST_F(AutoRun, ClickWhileListeningStops)
{
    click();
    click();
    EXPECT_EQ(autoReglage.getEtat(), Auto::repos);
    EXPECT_EQ(autoReglage.getMessage(), utf8("Auto arr\xc3\xaat\xc3\xa9."));
    // Sound after the stop must not be recorded, or the next run would begin with leftovers.
    play(7.0);
    EXPECT_EQ(autoReglage.getEcrits(), 0);
}

TEST_F(AutoRun, ClickWhileComputingDoesNothing)
{
    // Atomic because the test thread sets it while the analysis thread polls it. It holds the
    // analysis in the computing state for as long as the test needs.
    std::atomic<bool> release { false };
    autoReglage.setAnalyse([&](const juce::AudioBuffer<float>&, double) {
        while (! release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Resultat { { { "mix", 50.0f } }, "fait", {} };
    });
    click();
    play(7.0);
    waitFor(Auto::calcul);
    click();
    EXPECT_EQ(autoReglage.getEtat(), Auto::calcul);
    // Must be reached before the fixture is destroyed: the processor's destructor waits for the
    // analysis, which would otherwise loop forever.
    release = true;
    waitFor(Auto::applique);
    EXPECT_EQ(raw("mix"), 50.0f);
}

TEST_F(AutoRun, UndoRestoresTheValuesThatStoodWhenTheResultWasApplied)
{
    set("threshold", -5.0f);
    click();
    set("threshold", -7.5f); // moved while listening: this is what undo gives back
    set("ratio", 2.0f);
    play(7.0);
    waitFor(Auto::applique);
    // The processor has no track name here, so the master profile applies, whose 2:1 ratio is
    // index 0.
    EXPECT_EQ(raw("ratio"), 0.0f);
    click();
    EXPECT_EQ(autoReglage.getEtat(), Auto::repos);
    EXPECT_EQ(autoReglage.getMessage(), utf8("R\xc3\xa9glages d'avant l'Auto remis."));
    // The old values are read when the result is applied, not at the click: -7.5 comes back, not
    // the -5 that stood when listening began.
    EXPECT_FLOAT_EQ(raw("threshold"), -7.5f);
    EXPECT_EQ(raw("ratio"), 2.0f);
    EXPECT_EQ(raw("release"), 4.0f);
}

TEST_F(AutoRun, ASecondRunReplacesTheUndoList)
{
    int run = 0;
    autoReglage.setAnalyse([&](const juce::AudioBuffer<float>&, double) {
        // Counts runs so each returns its own mix value, 60 first and 30 next; the runs do not
        // overlap.
        ++run;
        return Resultat { { { "mix", run == 1 ? 60.0f : 30.0f } }, "fait", {} };
    });
    click();
    play(7.0);
    waitFor(Auto::applique);
    // This click has to come before the next run: in the applied state a click undoes instead of
    // starting to listen.
    click(); // undo: back to 100
    click(); // second run
    play(7.0);
    waitFor(Auto::applique);
    EXPECT_EQ(raw("mix"), 30.0f);
    click();
    // The second run notes 100, the value restored by the first undo, so undoing it does not bring
    // back the 60 of the first run.
    EXPECT_EQ(raw("mix"), 100.0f);
}

TEST_F(AutoRun, FailureLeavesEveryParameterUntouched)
{
    const auto before = processor.lireParametres();
    autoReglage.setAnalyse([](const juce::AudioBuffer<float>&, double) {
        // Values and message are filled in next to the error text: the error takes precedence, and
        // both of the others are dropped.
        return Resultat { { { "mix", 10.0f }, { "threshold", 0.0f } }, "ignored", "trop court" };
    });
    click();
    play(7.0);
    waitFor(Auto::echec);
    EXPECT_EQ(autoReglage.getMessage(), "Auto : trop court.");
    // The whole parameter state is compared as JSON text, so a change to a parameter the result
    // does not mention would show too.
    EXPECT_EQ(juce::JSON::toString(processor.lireParametres()), juce::JSON::toString(before));
}

TEST_F(AutoRun, AnAnalysisThatThrowsFailsWithTheComputationText)
{
    // An exception that left the thread's function would end the process through std::terminate;
    // it has to be caught there and turned into the failure state.
    autoReglage.setAnalyse([](const juce::AudioBuffer<float>&, double) -> Resultat { throw std::bad_alloc(); });
    click();
    play(7.0);
    waitFor(Auto::echec);
    EXPECT_EQ(autoReglage.getMessage(), utf8("Auto : le calcul a \xc3\xa9" "chou\xc3\xa9."));
}

TEST_F(AutoRun, ApplyingGivesTheHostOneGesturePerParameterInOrder)
{
    HostListener host;
    autoReglage.setAnalyse([](const juce::AudioBuffer<float>&, double) {
        return Resultat { { { "mix", 50.0f }, { "knee", 3.0f }, { "threshold", -20.0f } }, "fait", {} };
    });
    click();
    play(7.0);
    // Added after the sound and before the wait that lets the result be applied, so the log holds
    // just the gestures of applying.
    processor.addListener(&host);
    waitFor(Auto::applique);
    processor.removeListener(&host);
    // Events follow the result's order, mix before threshold, not the parameter numbers. The host
    // sees normalised values: 50 of 100 is 0.5, and -20 in -30 to 6 is 10 / 36 = 0.2778. The
    // unknown "knee" produces no gesture.
    EXPECT_EQ(host.events, juce::StringArray({ "begin 5", "set 5 0.5000", "end 5", "begin 0", "set 0 0.2778", "end 0" }));
}

TEST_F(AutoRun, AppliedValuesFollowTheLinksRuleForNanAndInfinities)
{
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    autoReglage.setAnalyse([=](const juce::AudioBuffer<float>&, double) {
        return Resultat { { { "threshold", notANumber }, { "makeUp", infinity }, { "mix", -infinity }, { "ratio", 1.6f } },
                          "fait", {} };
    });
    click();
    play(7.0);
    waitFor(Auto::applique);
    // NaN is skipped and the old value stays, while infinities are clamped: plus infinity lands on
    // the make-up's top of 20, minus infinity on the mix's bottom of 0.
    EXPECT_EQ(raw("threshold"), -10.0f) << "NaN carries no value";
    EXPECT_EQ(raw("makeUp"), 20.0f);
    EXPECT_EQ(raw("mix"), 0.0f);
    EXPECT_EQ(raw("ratio"), 2.0f) << "a fractional index snaps";
}

TEST_F(AutoRun, DestroyingTheProcessorWaitsForARunningAnalysis)
{
    // A processor of the test's own, so that it can be destroyed in the middle of an analysis
    // while the fixture's stays alive.
    auto local = std::make_unique<QuilloraProcessor>();
    std::atomic<bool> finished { false };
    local->autoReglage.setAnalyse([&](const juce::AudioBuffer<float>&, double) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        finished = true;
        return Resultat {};
    });
    local->prepareToPlay(rate, blockSize);
    local->autoReglage.cliquer(&local->gestes);
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    // 130 blocks of 400 are 52000 samples, enough to fill the six seconds.
    for (int b = 0; b < 130; ++b)
    {
        // Refilled for each block, because processBlock writes its output into the same buffer.
        for (int n = 0; n < blockSize; ++n)
            block.setSample(0, n, 0.5f), block.setSample(1, n, -0.5f);
        local->processBlock(block, midi);
    }
    // Destruction is worth testing once the analysis is running; if the wait fails, the test stops
    // here.
    ASSERT_TRUE(attendreQue([&] { return local->autoReglage.getEtat() == Auto::calcul; }, 2000));
    local.reset();
    // True just when the destructor waited out the 300 ms sleep. Returning earlier would leave a
    // thread writing to objects that are gone.
    EXPECT_TRUE(finished);
}

TEST_F(AutoRun, ARateChangeDuringListeningRestartsTheCount)
{
    click();
    play(1.0);
    EXPECT_GT(autoReglage.getEcrits(), 0);
    processor.prepareToPlay(rate, blockSize * 2); // same rate: the recording goes on
    EXPECT_GT(autoReglage.getEcrits(), 0);
    // Samples taken at two rates cannot share one recording, so a new rate empties it, while the
    // state stays on listening.
    processor.prepareToPlay(rate + 1.0, blockSize);
    EXPECT_EQ(autoReglage.getEcrits(), 0);
    EXPECT_EQ(autoReglage.getEtat(), Auto::ecoute);
    // Three seconds would be enough for an analysis, so the failure below shows that none of it
    // was recorded.
    play(3.0); // no longer recorded
    now += 25000.0;
    waitFor(Auto::echec);
    EXPECT_EQ(autoReglage.getMessage(), nothingHeard);
}

struct ShortestCase
{
    const char* name;
    int samples;
    bool analysed;
};

class ShortestRun : public AutoRun, public testing::WithParamInterface<ShortestCase>
{
};

TEST_P(ShortestRun, TwoSecondsOfSoundAreAnalysedAndLessIsRefused)
{
    // Stays 0 if the analysis is not called, which the refused cases check.
    int given = 0;
    analyseQuickly(given);
    click();
    playSamples(GetParam().samples);
    now += 25000.0;
    if (GetParam().analysed)
    {
        waitFor(Auto::applique);
        // The analysis receives the recorded part, not the full six-second buffer with its unused
        // tail.
        EXPECT_EQ(given, GetParam().samples);
    }
    else
    {
        waitFor(Auto::echec);
        EXPECT_EQ(autoReglage.getMessage(), nothingHeard);
        EXPECT_EQ(given, 0);
    }
}

// Two seconds at 8 kHz are 16000 samples, so the last two cases differ by a single sample.
INSTANTIATE_TEST_SUITE_P(Boundary, ShortestRun,
                         testing::Values(ShortestCase { "OneNinetyNineSeconds", 15920, false },
                                         ShortestCase { "OneSampleShort", 15999, false },
                                         ShortestCase { "TwoSeconds", 16000, true }),
                         [](const testing::TestParamInfo<ShortestCase>& tested) { return tested.param.name; });

// A new run after a failure starts from nothing: its own count, its own
// 25 seconds, and the analysis gets only what it recorded.
TEST_F(AutoRun, AFailedRunIsFollowedByASuccessfulRestart)
{
    int given = 0;
    analyseQuickly(given);
    click();
    play(1.0);
    now += 25000.0;
    waitFor(Auto::echec);

    click();
    EXPECT_EQ(autoReglage.getEtat(), Auto::ecoute);
    EXPECT_EQ(autoReglage.getEcrits(), 0);
    EXPECT_EQ(autoReglage.getMessage(), "");
    play(3.0);
    // The clock already stands 25 seconds past the first click. A second run that kept the old
    // start time would end during this wait.
    pomper(250);
    EXPECT_EQ(autoReglage.getEtat(), Auto::ecoute);
    now += 25000.0;
    waitFor(Auto::applique);
    // 24000 samples: the 8000 of the failed run are not carried over.
    EXPECT_EQ(given, static_cast<int>(3.0 * rate));
    EXPECT_EQ(raw("mix"), 50.0f);
    EXPECT_EQ(autoReglage.getMessage(), "fait");
}

// The block is recorded before the engine compresses it in place.
TEST_F(AutoRun, TheRecordingIsTheInputBeforeCompression)
{
    set("threshold", -30.0f);
    set("ratio", 2.0f);
    set("attack", 0.0f);
    set("makeUp", 20.0f);
    click();
    auto block = noiseBuffer(2, blockSize, 9);
    // Copied first, because processBlock overwrites the block with the compressed signal.
    const auto dry = block;
    juce::MidiBuffer midi;
    processor.processBlock(block, midi);
    // Stops here if the block was not recorded whole, since the comparison below reads blockSize
    // samples from the capture.
    ASSERT_EQ(autoReglage.getEcrits(), blockSize);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_NE(block.getSample(c, blockSize - 1), dry.getSample(c, blockSize - 1)) << "compressed";
        // Compared byte for byte: the recording is a plain copy, so no rounding is allowed.
        EXPECT_EQ(std::memcmp(autoReglage.getCapture().getReadPointer(c), dry.getReadPointer(c), sizeof(float) * blockSize), 0);
    }
}

// ---- Capture ---------------------------------------------------------------

namespace
{
// Drives the recording part without a processor, calling the audio-side method directly and
// reading the counters at once.
struct Recorder : testing::Test
{
    Auto recorder;

    void start(double sampleRate, int channels)
    {
        recorder.setAnalyse([](const juce::AudioBuffer<float>&, double) { return Resultat {}; });
        recorder.preparer(sampleRate, channels);
        recorder.demarrer();
    }

    static juce::AudioBuffer<float> block(int channels, int samples, float value)
    {
        juce::AudioBuffer<float> b(channels, samples);
        // Each channel is louder than the one before, value * (c + 1), so a test can tell which
        // input channel was recorded.
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill(b.getWritePointer(c), value * static_cast<float>(c + 1), samples);
        return b;
    }
};
} // namespace

TEST_F(Recorder, GateRecordsBlocksFromExactlyMinusSixtyDbfs)
{
    start(100.0, 2);
    recorder.capturer(block(2, 10, 0.00099f / 2.0f)); // loudest channel just under 0.001
    EXPECT_EQ(recorder.getEcrits(), 0);
    // The second channel is twice the first, and doubling a float is exact, so it equals 0.001f
    // and passes. The first channel alone would stay under the gate: the loudest one decides for
    // the block.
    recorder.capturer(block(2, 10, 0.0005f)); // loudest channel exactly 0.001
    EXPECT_EQ(recorder.getEcrits(), 10);
}

TEST_F(Recorder, TheFillingBlockIsTruncatedAndLaterBlocksAreNotRecorded)
{
    start(100.0, 1); // 600 samples
    // Five blocks are 640 samples: four fill 512, and the fifth contributes the 88 that remain.
    for (int b = 0; b < 5; ++b)
        recorder.capturer(block(1, 128, 0.5f));
    EXPECT_EQ(recorder.getEcrits(), 600);
    EXPECT_EQ(recorder.getCapture().getSample(0, 599), 0.5f);
    // A different level, so an overwritten sample could be told from the first recording.
    recorder.capturer(block(1, 128, 0.25f));
    EXPECT_EQ(recorder.getEcrits(), 600);
}

TEST_F(Recorder, MonoInputRecordsOneChannelAndWiderInputRecordsTheFirstTwo)
{
    start(100.0, 1);
    EXPECT_EQ(recorder.getCapture().getNumChannels(), 1);
    EXPECT_EQ(recorder.getLongueurCapture(), 600);

    Auto stereo;
    stereo.setAnalyse([](const juce::AudioBuffer<float>&, double) { return Resultat {}; });
    stereo.preparer(100.0, 6); // more than two input channels: the first two
    stereo.demarrer();
    EXPECT_EQ(stereo.getCapture().getNumChannels(), 2);
    stereo.capturer(block(1, 10, 0.5f)); // a mono block fills both channels
    EXPECT_EQ(stereo.getCapture().getSample(1, 9), 0.5f);
    stereo.capturer(block(4, 10, 0.1f)); // channels beyond the recording's are left out
    // The mono block took positions 0 to 9, so index 15 lies in the four-channel block; 0.1 and
    // 0.2 identify its first two channels.
    EXPECT_FLOAT_EQ(stereo.getCapture().getSample(0, 15), 0.1f);
    EXPECT_FLOAT_EQ(stereo.getCapture().getSample(1, 15), 0.2f);
}
