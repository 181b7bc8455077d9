// The built VST3 bundle, loaded through JUCE's VST3 hosting as a DAW does.
#include "tests/host/HostedQuillora.h"
#include "tests/support/Buffers.h"
#include "tests/support/EngineRender.h"
#include "tests/support/ExpectedParameters.h"
#include "tests/support/Noise.h"
#include "tools/hosting/ParameterText.h"
#include "tools/hosting/Renderer.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using hosted::blockSize;
using hosted::loadQuillora;
using hosted::rate;
using hosted::set;
} // namespace

// Loads the bundle afresh in each test and checks it from the host's side: first what it announces
// (identity, parameters, channel layouts, programs), then what it does with state and audio. The
// audio tests prepare the plug-in, set parameters by text, then render a noise buffer in place and
// compare it with a reference. Preparation comes before the settings and the render, and any
// reference that needs the untouched input is taken before the render overwrites it.
TEST(HostedPlugin, PublishesItsIdentityAndCategory)
{
    auto plugin = loadQuillora();
    ASSERT_NE(plugin, nullptr);
    const auto description = plugin->getPluginDescription();
    EXPECT_EQ(description.name, "Quillora");
    EXPECT_EQ(description.manufacturerName, "Orvelle");
    EXPECT_EQ(description.version, "1.0.0");
    EXPECT_EQ(description.category, "Fx|Dynamics|Mastering");
    EXPECT_FALSE(description.isInstrument);
    EXPECT_FALSE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    EXPECT_TRUE(plugin->hasEditor());
    // A host shifts tracks by this figure to keep them aligned, so any delay added to the
    // processing has to show up here.
    EXPECT_EQ(plugin->getLatencySamples(), 0);
    EXPECT_EQ(plugin->getTailLengthSeconds(), 0.0);
}

TEST(HostedPlugin, ListsTheSevenParametersThenTheWrapperBypass)
{
    auto plugin = loadQuillora();
    ASSERT_NE(plugin, nullptr);
    const auto& parameters = plugin->getParameters();
    const auto expected = expectedHostParameters();
    // Fatal on a mismatch, because the loop below indexes the expected rows by the plug-in's own
    // parameter count.
    ASSERT_EQ(parameters.size(), static_cast<int>(expected.size()));
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[i];
        const auto& row = expected[static_cast<size_t>(i)];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(p->getName(100), row.name);
        // The default is a normalised value from 0 to 1; the plug-in turns it into text, so this
        // checks both the default and its formatting.
        EXPECT_EQ(p->getText(p->getDefaultValue(), 100), row.defaultText);
        EXPECT_EQ(p->getLabel(), row.label);
        EXPECT_EQ(p->getNumSteps(), row.steps);
        EXPECT_TRUE(p->isAutomatable());
    }
}

TEST(HostedPlugin, AcceptsMatchingMonoAndStereoOnly)
{
    auto plugin = loadQuillora();
    ASSERT_NE(plugin, nullptr);
    using Set = juce::AudioChannelSet;
    // Asks about a layout of one input and one output bus without applying it, so the same
    // instance can answer for every pair.
    const auto accepts = [&](const Set& in, const Set& out) {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(in);
        layout.outputBuses.add(out);
        return plugin->checkBusesLayoutSupported(layout);
    };
    EXPECT_TRUE(accepts(Set::mono(), Set::mono()));
    EXPECT_TRUE(accepts(Set::stereo(), Set::stereo()));
    EXPECT_FALSE(accepts(Set::mono(), Set::stereo()));
    EXPECT_FALSE(accepts(Set::stereo(), Set::mono()));
    // Input and output match here, which shows that equal channel sets alone are not enough.
    EXPECT_FALSE(accepts(Set::create5point1(), Set::create5point1()));
}

// JUCE's VST3 wrapper publishes a program list only for more than one
// program, so a host sees the single unnamed program as no list at all.
TEST(HostedPlugin, SingleProgramPublishesNoProgramList)
{
    auto plugin = loadQuillora();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getNumPrograms(), 0);
    EXPECT_EQ(plugin->getProgramName(0), "");
}

TEST(HostedPlugin, StateRoundTripsBetweenTwoInstances)
{
    auto source = loadQuillora();
    auto target = loadQuillora();
    ASSERT_TRUE(source != nullptr && target != nullptr);
    // Every setting leaves its default, so one that the state fails to carry shows up in the
    // target, which still holds the default.
    for (const auto& moved : expectedParameters)
        set(*source, moved.movedSetting);

    juce::MemoryBlock state;
    source->getStateInformation(state);
    target->setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    // Covers the plug-in's own parameters, which come first in the list; the wrapper's bypass
    // follows them and is not compared. Comparing displayed text checks the value as a user reads
    // it.
    for (int i = 0; i < static_cast<int>(std::size(expectedParameters)); ++i)
    {
        auto* p = target->getParameters()[i];
        EXPECT_EQ(p->getText(p->getValue(), 100), expectedParameters[i].movedText) << p->getName(100);
    }
}

TEST(HostedPlugin, MixZeroPassesInputBitForBit)
{
    auto plugin = loadQuillora();
    ASSERT_NE(plugin, nullptr);
    juce::String error;
    ASSERT_TRUE(preparePlugin(*plugin, 2, rate, blockSize, error)) << error;
    set(*plugin, "mix=0");
    set(*plugin, "makeUp=12");
    set(*plugin, "threshold=-30");

    // The make-up gain and the low threshold set above would change the noise audibly if any
    // processed signal leaked into the output.
    auto audio = noiseBuffer(2, 10000, 11);
    // A deep copy, needed because renderInPlace writes its result over audio.
    const auto input = audio;
    RenderOptions options;
    options.blockSize = blockSize;
    renderInPlace(*plugin, audio, options);
    EXPECT_TRUE(identical(audio, input));
}

// The hosted render with automation equals the engine fed the same settings,
// block for block: the wrapper adds nothing to the sound.
TEST(HostedPlugin, RenderWithAutomationMatchesTheEngine)
{
    // Mono and stereo each get a new plug-in, so no automated value or signal history carries over
    // from one pass to the next.
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE(channels);
        auto plugin = loadQuillora();
        ASSERT_NE(plugin, nullptr);
        juce::String error;
        ASSERT_TRUE(preparePlugin(*plugin, channels, rate, blockSize, error)) << error;
        set(*plugin, "threshold=-25");
        set(*plugin, "scHpf=90 Hz");

        RenderOptions options;
        options.blockSize = blockSize;
        // Parses the text against this plug-in and queues the setting at a sample position. A
        // failed assertion in here leaves only the lambda: the test is marked as failed but goes
        // on without that point.
        const auto at = [&](juce::int64 sample, const char* assignment) {
            auto setting = parseParameterSetting(*plugin, assignment, error);
            ASSERT_TRUE(setting.has_value()) << error;
            options.automation.push_back({ sample, *setting });
        };
        at(3000, "ratio=10:1");   // applies from the block starting at 3072
        at(5120, "release=0.1 s");
        at(7000, "makeUp=6");

        auto audio = noiseBuffer(channels, 12000, 21);
        // Has to run before renderInPlace, while audio still holds the input. The threshold of -25
        // and the last value, 90, repeat the two settings made above. The other five must equal
        // the plug-in's defaults, since the plug-in is left at them until automation starts; a
        // changed default has to be changed here too. The three changes below mirror the
        // automation points, position for position.
        const auto expected = engineRender(audio, rate, blockSize, { -25.0f, 4.0f, 10.0f, 0.0f, 0.0f, 100.0f, 90.0f },
                                           { { 3000, &Reglages::ratio, 10.0f },
                                             { 5120, &Reglages::release, 0.1f },
                                             { 7000, &Reglages::makeUp, 6.0f } });
        renderInPlace(*plugin, audio, options);
        EXPECT_TRUE(identical(audio, expected));
    }
}
