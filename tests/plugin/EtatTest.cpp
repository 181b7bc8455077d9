/*
 * Saves and loads processor states, and checks that a block which cannot be accepted leaves the
 * parameters as they were. Blocks come from saveState on a live instance, from xmlBlock, which
 * parses its text first, or from xmlStateBlock, which also takes text that is not XML. After
 * setStateInformation the tests read raw values or save again and compare bytes. The two nesting
 * tests stand on either side of the same depth limit, so a change of that limit concerns both.
 */
#include "plugin/QuilloraProcessor.h"
#include "tests/support/ExpectedParameters.h"
#include "tests/support/SetParameter.h"
#include "tests/support/XmlStateBlock.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
juce::MemoryBlock saveState(QuilloraProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

// Reads in the order of parametresLus, which the tests line up by index with expectedParameters.
// Values are in the parameter's own units, not normalised.
std::vector<float> rawValues(QuilloraProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.parametresLus)
        values.push_back(*processor.arbreParametres.getRawParameterValue(parameter->getParameterID()));
    return values;
}

// The text must be well formed: parseXML returns null otherwise, and the result is dereferenced
// here. Broken text goes through xmlStateBlock instead.
juce::MemoryBlock xmlBlock(const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(xmlText), block);
    return block;
}

// A state that sets the threshold to -20, with elements nested `levels` deep
// below its root after the parameter.
juce::String nestedState(int levels)
{
    // The root counts as a level, so nestedState(15) is 16 deep. The parameter comes first: a
    // loader that applied values while still reading would already have changed the threshold when
    // it met the nesting.
    return R"(<QUILLORA><PARAM id="threshold" value="-20"/>)" + juce::String::repeatedString("<a>", levels)
           + juce::String::repeatedString("</a>", levels) + "</QUILLORA>";
}

// Reads four bytes without checking bounds, so the caller must know that the block reaches offset
// + 4.
juce::uint32 readUint32(const juce::MemoryBlock& block, size_t offset)
{
    return juce::ByteOrder::littleEndianInt(static_cast<const char*>(block.getData()) + offset);
}
} // namespace

TEST(State, BlockIsMagicLengthXmlAndTerminatingZero)
{
    QuilloraProcessor processor;
    const auto block = saveState(processor);
    // Nine bytes are overhead: four of magic, four of length and one terminating zero. Stopping
    // here when there is no more than that keeps the reads below inside the block.
    ASSERT_GT(block.getSize(), 9u);
    // The bytes in memory run from the lowest up: 0x56, 0x43, 0x32, 0x21, which spell "VC2!".
    EXPECT_EQ(readUint32(block, 0), 0x21324356u);
    EXPECT_EQ(std::memcmp(block.getData(), "VC2!", 4), 0);
    EXPECT_EQ(readUint32(block, 4), block.getSize() - 9);
    EXPECT_EQ(static_cast<const char*>(block.getData())[block.getSize() - 1], 0);

    const juce::String text(juce::CharPointer_UTF8(static_cast<const char*>(block.getData()) + 8),
                            static_cast<size_t>(readUint32(block, 4)));
    EXPECT_FALSE(text.containsChar('\n'));
    EXPECT_TRUE(text.startsWith("<?xml"));

    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "QUILLORA");
    std::map<juce::String, double> expected;
    // Maps leave the order of the elements open, while a missing id, an unknown one or a different
    // value makes them unequal.
    for (const auto& p : expectedParameters)
        expected[p.id] = p.defaultValue;
    std::map<juce::String, double> found;
    for (auto* element : xml->getChildWithTagNameIterator("PARAM"))
        found[element->getStringAttribute("id")] = element->getDoubleAttribute("value");
    EXPECT_EQ(found, expected);
}

TEST(State, MovedValuesSurviveASaveAndLoadIntoAnotherInstance)
{
    QuilloraProcessor source;
    for (const auto& p : expectedParameters)
        setParameter(source, p.id, p.movedValue);
    const auto block = saveState(source);

    QuilloraProcessor target;
    target.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    const auto loaded = rawValues(target);
    ASSERT_EQ(loaded.size(), std::size(expectedParameters));
    // A small tolerance covers float rounding on the way through the text and the parameter
    // ranges. The byte comparison after the loop is stricter: saving what was loaded must give the
    // same block again.
    for (size_t i = 0; i < loaded.size(); ++i)
        EXPECT_NEAR(loaded[i], expectedParameters[i].movedValue, 1e-5) << expectedParameters[i].id;
    EXPECT_EQ(saveState(target), block);
}

TEST(State, FreshInstanceStateLoadsAsTheDefaults)
{
    QuilloraProcessor fresh, moved;
    // Moved away from the defaults first, so a state that left out unchanged parameters, or a load
    // that skipped them, would leave these two where they are.
    setParameter(moved, "threshold", 3.0f);
    setParameter(moved, "ratio", 0.0f);
    const auto block = saveState(fresh);
    moved.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(rawValues(moved), expectedDefaultValues());
}

TEST(State, LoadedValueOutsideItsRangeEndsAtTheNearestEnd)
{
    QuilloraProcessor processor;
    // Both ends are covered: -99 lies below the threshold's minimum of -30, and 250 above the
    // mix's maximum of 100.
    const auto block = xmlBlock(R"(<QUILLORA><PARAM id="threshold" value="-99"/><PARAM id="mix" value="250"/></QUILLORA>)");
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(*processor.arbreParametres.getRawParameterValue("threshold"), -30.0f);
    EXPECT_EQ(*processor.arbreParametres.getRawParameterValue("mix"), 100.0f);
}

namespace
{
struct MalformedCase
{
    const char* name;
    // Receives a block just saved by the instance under test. Some cases damage a copy of it, and
    // others ignore it and build their own.
    std::function<juce::MemoryBlock(const juce::MemoryBlock& valid)> make;
};

// Takes the block by value, so the valid one stays intact. Offset 0 is the magic and offset 4 the
// length, both stored little-endian whatever the machine.
juce::MemoryBlock withUint32(juce::MemoryBlock block, size_t offset, juce::uint32 value)
{
    const juce::uint32 le = juce::ByteOrder::swapIfBigEndian(value);
    std::memcpy(static_cast<char*>(block.getData()) + offset, &le, 4);
    return block;
}

const std::vector<MalformedCase>& malformedCases()
{
    // Built on the first call, so the list exists whenever the suite asks for its parameters,
    // independent of the order in which globals are initialised.
    static const std::vector<MalformedCase> cases {
        { "Empty", [](const auto&) { return juce::MemoryBlock(); } },
        { "EightBytes", [](const auto& valid) { return juce::MemoryBlock(valid.getData(), 8); } },
        { "TruncatedAfterHeader", [](const auto& valid) { return juce::MemoryBlock(valid.getData(), 12); } },
        { "WrongMagic", [](const auto& valid) { return withUint32(valid, 0, 0x21324357u); } },
        { "ZeroLength", [](const auto& valid) { return withUint32(valid, 4, 0u); } },
        { "LengthWithTopBitSet", [](const auto& valid) { return withUint32(valid, 4, 0x80000010u); } },
        { "RandomBytes",
          [](const auto&) {
              // A fixed seed gives the same 300 bytes on each run, so a failure can be repeated.
              std::mt19937 generator(42);
              juce::MemoryBlock block(300);
              for (size_t i = 0; i < block.getSize(); ++i)
                  block[i] = static_cast<char>(generator());
              return block;
          } },
        { "NotXml", [](const auto&) { return xmlStateBlock("not xml!!"); } },
        { "OtherRoot", [](const auto&) { return xmlBlock(R"(<OTHER><PARAM id="threshold" value="-20"/></OTHER>)"); } },
        // The parser recurses once per level: 17 levels is one past the limit.
        { "NestedOnePastTheLimit", [](const auto&) { return xmlStateBlock(nestedState(16)); } },
        { "NestedHundredThousandLevels", [](const auto&) { return xmlStateBlock(nestedState(100000)); } },
        { "DocumentTypeWithASelfReferringEntity",
          [](const auto&) {
              // The entity's text is a reference to itself, so expanding it would not come to an
              // end.
              return xmlStateBlock(R"(<!DOCTYPE QUILLORA [<!ENTITY a "&a;">]>)"
                               R"(<QUILLORA><PARAM id="threshold" value="&a;"/></QUILLORA>)");
          } },
        // JUCE's UTF-8 decoder would step over the terminator after a cut sequence.
        { "Utf8SequenceCutAtTheEnd",
          [](const auto&) {
              // 0xF0 announces a sequence of four bytes, of which two are there. The XML before it
              // is complete and would load by itself.
              const char text[] = "<QUILLORA><PARAM id=\"threshold\" value=\"-20\"/></QUILLORA>\xf0\x9f";
              // The size is passed without the literal's own terminating zero, so the text ends
              // right on the cut sequence.
              return xmlStateBlock(text, sizeof text - 1);
          } },
        { "Comment",
          [](const auto&) { return xmlStateBlock(R"(<QUILLORA><!-- x --><PARAM id="threshold" value="-20"/></QUILLORA>)"); } },
        // JUCE's parser reads '>' and '<' inside quotes, so depth cannot be
        // told tag by tag once a quote spans a tag's end.
        { "QuoteSpanningATagEnd",
          [](const auto&) {
              // To the parser, x holds `></a>` and the outer element closes at the last `</a>`. A
              // count of tags alone would see the element close inside the quotes.
              return xmlStateBlock(R"(<QUILLORA><PARAM id="threshold" value="-20"/><a x="></a>"><a/></a></QUILLORA>)");
          } },
    };
    return cases;
}

class MalformedState : public testing::TestWithParam<MalformedCase>
{
};
} // namespace

TEST_P(MalformedState, ChangesNothing)
{
    QuilloraProcessor processor;
    // Neither the default of -10 nor the -20 carried by the hand-written cases, so both a reset
    // and a load of such a case would show in the saved state.
    setParameter(processor, "threshold", -17.0f);
    setParameter(processor, "attack", 1.0f);
    const auto before = saveState(processor);
    const auto block = GetParam().make(before);
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(saveState(processor), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedState, testing::ValuesIn(malformedCases()),
                         [](const testing::TestParamInfo<MalformedCase>& tested) { return tested.param.name; });

TEST(State, StateNestedToTheLimitStillLoads)
{
    QuilloraProcessor processor;
    // Fifteen levels and the root make 16, the deepest state that is accepted. One more is the
    // malformed case above.
    const auto block = xmlStateBlock(nestedState(15));
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(*processor.arbreParametres.getRawParameterValue("threshold"), -20.0f);
}
