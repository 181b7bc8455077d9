// Damaged VST3 state chunks, as a damaged project hands them back, given to
// the built bundle through JUCE's VST3 hosting: each is refused, leaving every
// setting as it was, or read as the saved state says; audio flows afterwards.
#include "tests/host/HostedQuillora.h"
#include "tests/support/Noise.h"
#include "tests/support/Vst3State.h"
#include "tools/hosting/Renderer.h"

#include <gtest/gtest.h>

namespace
{
enum class Outcome
{
    refused,         // every setting, the wrapper's bypass included, as before
    settingsKept,    // the seven settings as before; the wrapper reads its own intact block
    read,            // the seven settings of the saved chunk
    readWithBypass   // and the wrapper's bypass too
};

struct DamagedChunk
{
    const char* name;
    std::function<juce::MemoryBlock(const juce::MemoryBlock& chunk)> damage;
    Outcome outcome;
};

using namespace vst3state;
using hosted::set;

juce::MemoryBlock withTrailingGarbage(juce::MemoryBlock chunk)
{
    chunk.append("trailing garbage", 16);
    return chunk;
}

const std::vector<DamagedChunk>& damagedChunks()
{
    const auto cutAt = [](auto offsetOf) {
        return [offsetOf](const juce::MemoryBlock& c) { return truncated(c, offsetOf(c)); };
    };
    const auto privateSize = [](const juce::MemoryBlock& c) { return layoutOf(c).sizeField - layoutOf(c).privateData; };
    const auto xmlLength = [](const juce::MemoryBlock& c) {
        return static_cast<size_t>(juce::ByteOrder::littleEndianInt(static_cast<const char*>(c.getData()) + 4));
    };
    static const std::vector<DamagedChunk> cases {
        { "Intact", [](const auto& c) { return c; }, Outcome::readWithBypass },
        // A private block that does not fit in the chunk refuses the state.
        { "PrivateSizeOnePastWhatFits",
          [](const auto& c) { return withPrivateSize(c, c.getSize() - identifierBytes - 2 * sizeField + 1); }, Outcome::refused },
        { "PrivateSizeOfTheWholeChunk", [](const auto& c) { return withPrivateSize(c, c.getSize()); }, Outcome::refused },
        { "PrivateSizeAtTheTopOfTheRange", [](const auto& c) { return withPrivateSize(c, ~uint64_t(0)); }, Outcome::refused },
        { "PrivateSizeWithTheTopBitSet", [](const auto& c) { return withPrivateSize(c, uint64_t(1) << 63); }, Outcome::refused },
        // The largest size that fits leaves the plug-in nothing to read.
        { "PrivateSizeLargestThatFits",
          [](const auto& c) { return withPrivateSize(c, c.getSize() - identifierBytes - 2 * sizeField); }, Outcome::refused },
        // Other sizes that fit hand the plug-in its block give or take a few
        // bytes: it reads the XML length it announces. The shifted private
        // block is not the wrapper's, so the bypass stays.
        { "PrivateSizeOneLarger", [=](const auto& c) { return withPrivateSize(c, privateSize(c) + 1); }, Outcome::read },
        { "PrivateSizeOneSmaller", [=](const auto& c) { return withPrivateSize(c, privateSize(c) - 1); }, Outcome::read },
        { "PrivateSizeZero", [](const auto& c) { return withPrivateSize(c, 0); }, Outcome::read },
        // JUCE's own reader would grow an array of 2^31 elements from these
        // few bytes; a block that is not the wrapper's leaves the bypass alone.
        { "PrivateBlockClaimingTwoBillionElements", [](const auto& c) { return withPrivateBlock(c, arrayBomb()); }, Outcome::read },
        { "TruncatedToNothing", cutAt([](const auto&) { return size_t(0); }), Outcome::refused },
        { "TruncatedAfterTheMagic", cutAt([](const auto&) { return size_t(4); }), Outcome::refused },
        { "TruncatedAfterTheHeader", cutAt([](const auto&) { return size_t(8); }), Outcome::refused },
        { "TruncatedInTheXml", cutAt([=](const auto& c) { return 8 + xmlLength(c) / 2; }), Outcome::refused },
        // Without the identifier at its end, the whole chunk is the plug-in's
        // block, and the announced XML is all there.
        { "TruncatedBeforeTheTerminatingZero", cutAt([=](const auto& c) { return 8 + xmlLength(c); }), Outcome::read },
        { "TruncatedAfterThePluginBlock", cutAt([](const auto& c) { return layoutOf(c).pluginState; }), Outcome::read },
        { "TruncatedBeforeThePrivateBlock", cutAt([](const auto& c) { return layoutOf(c).privateData; }), Outcome::read },
        { "TruncatedBeforeThePrivateSize", cutAt([](const auto& c) { return layoutOf(c).sizeField; }), Outcome::read },
        { "TruncatedBeforeTheIdentifier", cutAt([](const auto& c) { return layoutOf(c).identifier; }), Outcome::read },
        { "TruncatedInTheIdentifier", cutAt([](const auto& c) { return c.getSize() - 1; }), Outcome::read },
        { "NestedHundredThousandLevels", [](const auto& c) { return withNesting(c, 100000); }, Outcome::settingsKept },
        { "TrailingGarbage", [](const auto& c) { return withTrailingGarbage(c); }, Outcome::read },
    };
    return cases;
}

std::vector<float> valuesOf(juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* p : plugin.getParameters())
        values.push_back(p->getValue());
    return values;
}

// A chunk saved with settings and the bypass that no fresh instance has.
struct SavedChunk
{
    juce::MemoryBlock chunk;
    std::vector<float> values;
};

const SavedChunk& savedChunk()
{
    static const SavedChunk saved = [] {
        SavedChunk s;
        auto source = hosted::loadQuillora();
        for (const char* assignment : { "threshold=-21.5", "ratio=10:1", "attack=0.3 ms", "release=0.6 s", "makeUp=3.5",
                                        "mix=40", "scHpf=150 Hz" })
            set(*source, assignment);
        source->getBypassParameter()->setValue(1.0f);
        juce::MemoryBlock state;
        source->getStateInformation(state);
        s.chunk = chunkIn(state);
        s.values = valuesOf(*source);
        return s;
    }();
    return saved;
}

class DamagedState : public testing::TestWithParam<DamagedChunk>
{
};
} // namespace

TEST_P(DamagedState, IsRefusedOrReadAndAudioKeepsFlowing)
{
    const auto& saved = savedChunk();
    ASSERT_GT(saved.chunk.getSize(), 0u);
    auto plugin = hosted::loadQuillora();
    ASSERT_NE(plugin, nullptr);
    juce::String error;
    ASSERT_TRUE(preparePlugin(*plugin, 2, hosted::rate, hosted::blockSize, error)) << error;
    set(*plugin, "threshold=-30");
    set(*plugin, "mix=80");
    const auto before = valuesOf(*plugin);

    const auto state = hostStateFor(GetParam().damage(saved.chunk));
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    const auto after = valuesOf(*plugin);
    const auto settings = [](std::vector<float> values) {
        values.resize(7); // the plug-in's own, without the wrapper's bypass
        return values;
    };
    switch (GetParam().outcome)
    {
        case Outcome::refused: EXPECT_EQ(after, before); break;
        case Outcome::settingsKept:
            EXPECT_EQ(settings(after), settings(before));
            EXPECT_EQ(after.back(), saved.values.back());
            break;
        case Outcome::read: EXPECT_EQ(settings(after), settings(saved.values)); break;
        case Outcome::readWithBypass: EXPECT_EQ(after, saved.values); break;
    }

    // The bypass is left off, so the block goes through the plug-in.
    plugin->getBypassParameter()->setValue(0.0f);
    auto audio = noiseBuffer(2, 4 * hosted::blockSize, 5);
    RenderOptions options;
    options.blockSize = hosted::blockSize;
    renderInPlace(*plugin, audio, options);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(audio.getSample(c, i)));
    EXPECT_GT(audio.getMagnitude(0, audio.getNumSamples()), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Chunks, DamagedState, testing::ValuesIn(damagedChunks()),
                         [](const testing::TestParamInfo<DamagedChunk>& tested) { return tested.param.name; });
