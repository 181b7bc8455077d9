/*
 * These tests pin what a host sees of the plug-in shell: the bus layouts it takes, its name, buses
 * and fixed answers, its single program, its editor and how quickly it goes away. Each test builds
 * its own QuilloraProcessor, so no state passes from one to the next. The layout cases come from a
 * table that runs one body, while the other tests query the processor directly. Only the last one
 * depends on time, because it measures the destructor.
 */
#include "plugin/QuilloraProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

struct LayoutCase
{
    // GoogleTest takes this as the suffix of the test's name, so it must be unique within the
    // table and hold only letters and digits.
    const char* name;
    Set input, output;
    bool accepted;
};

class Layouts : public testing::TestWithParam<LayoutCase>
{
};
} // namespace

TEST_P(Layouts, AcceptsOnlyMatchingMonoOrStereo)
{
    QuilloraProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    // One bus is added each way because the shell has exactly one input and one output; a disabled
    // bus is still added, as an empty channel set.
    layout.inputBuses.add(GetParam().input);
    layout.outputBuses.add(GetParam().output);
    EXPECT_EQ(processor.checkBusesLayoutSupported(layout), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Cases, Layouts,
                         testing::Values(LayoutCase { "Mono", Set::mono(), Set::mono(), true },
                                         LayoutCase { "Stereo", Set::stereo(), Set::stereo(), true },
                                         LayoutCase { "MonoToStereo", Set::mono(), Set::stereo(), false },
                                         LayoutCase { "StereoToMono", Set::stereo(), Set::mono(), false },
                                         LayoutCase { "FivePointOne", Set::create5point1(), Set::create5point1(), false },
                                         LayoutCase { "DisabledOutput", Set::stereo(), Set::disabled(), false },
                                         LayoutCase { "BothDisabled", Set::disabled(), Set::disabled(), false }),
                         [](const testing::TestParamInfo<LayoutCase>& tested) { return tested.param.name; });

TEST(Shell, IsNamedQuilloraWithOneStereoBusEachWayAndNoMidiTailOrLatency)
{
    QuilloraProcessor processor;
    EXPECT_EQ(processor.getName(), "Quillora");
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Entree");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Sortie");
    EXPECT_EQ(processor.getBus(true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ(processor.getBus(false, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ(processor.getBusCount(true), 1);
    EXPECT_EQ(processor.getBusCount(false), 1);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_FALSE(processor.supportsMPE());
    EXPECT_FALSE(processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ(processor.getBypassParameter(), nullptr);
    processor.prepareToPlay(44100.0, 256);
    EXPECT_EQ(processor.getLatencySamples(), 0);
}

TEST(Shell, OneProgramWithAnEmptyNameThatCannotBeChanged)
{
    QuilloraProcessor processor;
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getProgramName(0), "");
    processor.changeProgramName(0, "Renamed");
    // With one program, 0 is the only valid index, so 3 must be ignored and the current program
    // must still read 0 below.
    processor.setCurrentProgram(3);
    EXPECT_EQ(processor.getProgramName(0), "");
    EXPECT_EQ(processor.getCurrentProgram(), 0);
}

TEST(Shell, EditorIsTheDocumentedSize)
{
    QuilloraProcessor processor;
    EXPECT_TRUE(processor.hasEditor());
    // createEditor() hands ownership to the caller. The pointer is declared after the processor so
    // that the editor is destroyed first, while the processor it belongs to still exists.
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 980);
    EXPECT_EQ(editor->getHeight(), 503);
}

// An instance leaves the shared link thread, sweeping for a leader or not,
// well within 2000 ms: the thread's pass it waits for never blocks.
TEST(Shell, DestructionLeavesTheLinkThreadWithinItsGrace)
{
    constexpr double graceMs = 2000.0;
    // The pauses let destruction meet the link thread at different moments, from just after its
    // start to a quarter of a second later.
    for (int delayMs : { 0, 120, 250 })
    {
        auto processor = std::make_unique<QuilloraProcessor>();
        juce::Thread::sleep(delayMs);
        const double start = juce::Time::getMillisecondCounterHiRes();
        processor.reset();
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, graceMs) << "after " << delayMs << " ms";
    }
}
