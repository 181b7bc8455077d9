/*
 * Checks the plug-in's parameters as a host meets them: order, ids, ranges, choices, defaults,
 * displayed text and typed text. The layout test walks the host's list and two tables,
 * expectedParameters and the ranges below, with one shared index, so a change of order must be
 * made in both. The other processor tests look parameters up by id. Each test builds its own
 * processor, so a value set in one never reaches another.
 */
#include "plugin/Parametres.h"
#include "plugin/QuilloraProcessor.h"
#include "tests/support/ExpectedParameters.h"

#include <gtest/gtest.h>

namespace
{
// Ranges and choices in host order; identity, labels and defaults are in expectedParameters.
struct RangeCase
{
    // In plain units, not the host's 0 to 1. A choice parameter runs from 0 to its last index in
    // steps of 1: three ratios give 0 to 2.
    float start, end, interval;
    // Empty for a continuous parameter.
    juce::StringArray choices;
};

const std::vector<RangeCase>& expectedRanges()
{
    // Rows carry no id: a misplaced row is compared with the wrong parameter.
    static const std::vector<RangeCase> ranges {
        { -30.0f, 6.0f, 0.1f, {} },
        { 0.0f, 2.0f, 1.0f, { "2:1", "4:1", "10:1" } },
        { 0.0f, 5.0f, 1.0f, { "0.1 ms", "0.3 ms", "1 ms", "3 ms", "10 ms", "30 ms" } },
        { 0.0f, 4.0f, 1.0f, { "0.1 s", "0.3 s", "0.6 s", "1.2 s", "Auto" } },
        { 0.0f, 20.0f, 0.1f, {} },
        { 0.0f, 100.0f, 1.0f, {} },
        { 0.0f, 3.0f, 1.0f, { "Off", "60 Hz", "90 Hz", "150 Hz" } },
    };
    return ranges;
}

juce::RangedAudioParameter& parameter(QuilloraProcessor& p, const char* id)
{
    auto* found = p.arbreParametres.getParameter(id);
    // A fatal ASSERT needs a void function, so this only records the failure; callers must pass an
    // id that exists.
    EXPECT_NE(found, nullptr) << id;
    return *found;
}
} // namespace

TEST(Parameters, LayoutListsTheSevenWithTheirRangesChoicesAndDefaultsInHostOrder)
{
    QuilloraProcessor processor;
    const auto& all = processor.getParameters();
    // Fatal, because the loop indexes both tables by the host's count.
    ASSERT_EQ(all.size(), static_cast<int>(std::size(expectedParameters)));

    for (int index = 0; index < all.size(); ++index)
    {
        const auto& expected = expectedParameters[index];
        const auto& range = expectedRanges()[static_cast<std::size_t>(index)];
        SCOPED_TRACE(expected.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(all[index]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), expected.id);
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_EQ(p->getName(100), expected.name);
        EXPECT_EQ(p->getLabel(), expected.label);
        const auto& actual = p->getNormalisableRange();
        EXPECT_EQ(actual.start, range.start);
        EXPECT_EQ(actual.end, range.end);
        EXPECT_FLOAT_EQ(actual.interval, range.interval);
        // A skew of 1 keeps the mapping linear: 0.5 on the threshold is -12, midway between -30
        // and 6.
        EXPECT_EQ(actual.skew, 1.0f);
        EXPECT_FALSE(actual.symmetricSkew);
        // The default comes back normalised, so it is converted first: a threshold of -10 is
        // stored as 20/36, about 0.556. The raw value on the next line is already in plain units.
        EXPECT_FLOAT_EQ(actual.convertFrom0to1(p->getDefaultValue()), expected.defaultValue);
        EXPECT_FLOAT_EQ(*processor.arbreParametres.getRawParameterValue(expected.id), expected.defaultValue);
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(p))
            EXPECT_EQ(choice->choices, range.choices);
        else
            EXPECT_TRUE(range.choices.isEmpty());
    }
}

TEST(Parameters, FreshInstanceShowsTheDocumentedDefaults)
{
    QuilloraProcessor processor;
    for (const auto& expected : expectedParameters)
        EXPECT_EQ(parameter(processor, expected.id).getCurrentValueAsText(), expected.defaultText) << expected.id;
}

struct TextCase
{
    const char* id;
    float value;
    const char* text;
};

class ParameterText : public testing::TestWithParam<TextCase>
{
};

TEST_P(ParameterText, ShowsTheValueAsTheHostSeesIt)
{
    QuilloraProcessor processor;
    auto& p = parameter(processor, GetParam().id);
    // getText takes a normalised value: a makeUp of 2.5 goes in as 0.125. The parameter itself is
    // never moved.
    EXPECT_EQ(p.getText(p.convertTo0to1(GetParam().value), 100), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParameterText,
                         testing::Values(TextCase { "threshold", -10.0f, "-10.0" }, TextCase { "threshold", 0.0f, "0.0" },
                                         TextCase { "threshold", -30.0f, "-30.0" }, TextCase { "threshold", 0.1f, "+0.1" },
                                         TextCase { "threshold", 6.0f, "+6.0" }, TextCase { "makeUp", 0.0f, "0.0" },
                                         TextCase { "makeUp", 20.0f, "+20.0" }, TextCase { "makeUp", 2.5f, "+2.5" },
                                         TextCase { "ratio", 2.0f, "10:1" }, TextCase { "attack", 0.0f, "0.1 ms" },
                                         TextCase { "release", 3.0f, "1.2 s" }, TextCase { "scHpf", 2.0f, "90 Hz" }));

TEST(ParameterText, SignedDecibelTextAddsAPlusOnlyAbove004)
{
    EXPECT_EQ(texteDbSigne(0.04f, 0), "0.0");
    // The sign follows the unrounded value, so 0.041 gains a plus although its one decimal rounds
    // to 0.0.
    EXPECT_EQ(texteDbSigne(0.041f, 0), "+0.0");
    EXPECT_EQ(texteDbSigne(-0.5f, 0), "-0.5");
    EXPECT_EQ(texteDbSigne(6.0f, 3), "+6.0"); // the length is ignored
}

TEST(Parameters, MixSnapsToWholePercents)
{
    QuilloraProcessor processor;
    auto& mix = parameter(processor, "mix");
    // 0.4237 is 42.37 percent and snaps down to 42; 0.4251 is 42.51 and snaps up to 43. Whole
    // numbers this small are exact in a float, hence the strict comparison.
    mix.setValueNotifyingHost(0.4237f);
    EXPECT_EQ(*processor.arbreParametres.getRawParameterValue("mix"), 42.0f);
    mix.setValueNotifyingHost(0.4251f);
    EXPECT_EQ(*processor.arbreParametres.getRawParameterValue("mix"), 43.0f);
}

TEST(Parameters, HostTextEntryUsesDefaultParsing)
{
    QuilloraProcessor processor;
    auto& threshold = parameter(processor, "threshold");
    EXPECT_FLOAT_EQ(threshold.convertFrom0to1(threshold.getValueForText("-20")), -20.0f);
    auto& ratio = parameter(processor, "ratio");
    // The text is matched to its choice: "10:1" is index 2 of 0 to 2, so 1.0 normalised and 2 once
    // converted back.
    EXPECT_FLOAT_EQ(ratio.convertFrom0to1(ratio.getValueForText("10:1")), 2.0f);
}
