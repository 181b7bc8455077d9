// The LV2 plug-in through the `quillora` host (JUCE's LV2 hosting): it shows
// the VST3's parameters, renders as the VST3 does, and keeps its settings in
// its LV2 state, refusing a damaged one.
#include "tests/support/ExpectedParameters.h"
#include "tests/support/Lv2Home.h"
#include "tests/support/XmlStateBlock.h"
#include "tests/support/CliFixture.h"

#include <gtest/gtest.h>


namespace
{
// Runs the command-line host as a child process and judges the plug-in by the exit code, the
// printed text and the samples of the rendered files. The render tests first write a noise file,
// then compare two renders of it that should match: VST3 against LV2, or a direct setting against
// a restored state. State tests chain their runs through files: one run saves a state, the test
// may edit its text, and a later run loads it. Several also check that two renders differ, so that
// a setting without effect cannot make a match look like success.
const juce::String lv2Plugin = juce::String("lv2:") + quilloraLv2Uri;

// The LV2 home is a member, and GoogleTest builds a new fixture object per test, so each test gets
// its own. The inherited quillora() stays usable beside quilloraLv2() for comparing the two
// formats.
class Lv2Cli : public CliFixture
{
protected:
    Lv2Home lv2Home;

    void SetUp() override
    {
        // The base fixture is set up first. A fatal failure in either step makes GoogleTest skip
        // the test body.
        CliFixture::SetUp();
        ASSERT_TRUE(lv2Home.isReady());
    }

    ProcessRun quilloraLv2(juce::StringArray arguments) const
    {
        // The list is taken by value, so adding the plug-in choice leaves the caller's arguments
        // unchanged and they can be reused for another run.
        arguments.addArray({ "--plugin", lv2Plugin });
        return runProcess(lv2Home.command(cliCommand(arguments)), cliTimeoutMs);
    }

    // The same render through the built VST3 and through the LV2.
    void expectTheLv2RendersAsTheVst3(const juce::StringArray& settings)
    {
        // Both command lines come from here and differ only in the output name, so a difference in
        // the samples cannot come from the input or the settings.
        const auto render = [&](const char* output) {
            juce::StringArray arguments { "render", path("in.wav"), path(output) };
            arguments.addArray(settings);
            return arguments;
        };
        const auto viaVst3 = quillora(render("vst3.wav"));
        // A fatal assertion leaves only this helper, not the test that called it, so a caller
        // should not rely on the output files in later steps.
        ASSERT_EQ(viaVst3.exitCode, 0) << viaVst3.output;
        const auto viaLv2 = quilloraLv2(render("lv2.wav"));
        ASSERT_EQ(viaLv2.exitCode, 0) << viaLv2.output;
        // The message operands are evaluated only on failure, so the largest difference is not
        // computed when the renders match.
        EXPECT_TRUE(identical(read("lv2.wav"), read("vst3.wav")))
            << "largest difference " << largestDifference(read("lv2.wav"), read("vst3.wav"));
    }
};

struct RenderCase
{
    // Ends up in the GoogleTest name, so it must be unique within the table and hold only letters,
    // digits and underscores.
    const char* name;
    juce::StringArray arguments;
};

const std::vector<RenderCase>& renderCases()
{
    // Built on the first call, not as a global. In the Automation case "4000:RATIO=10:1" has a
    // colon inside its value too, so only the first colon can end the time.
    static const std::vector<RenderCase> cases {
        { "Defaults", {} },
        { "EverySettingMoved", everySettingMoved() },
        // Every choice is selected by its label: the scale points sit at the values that select them.
        { "FirstChoices",
          { "--set", "threshold=-28", "--set", "ratio=2:1", "--set", "attack=0.1 ms", "--set", "release=0.1 s", "--set", "scHpf=60 Hz" } },
        { "LastChoices",
          { "--set", "threshold=-28", "--set", "ratio=10:1", "--set", "attack=30 ms", "--set", "release=Auto", "--set", "scHpf=150 Hz" } },
        { "Automation",
          { "--block", "300", "--set", "threshold=-22", "--set", "Make-Up=2.5", "--at", "4000:RATIO=10:1", "--at",
            "9000:release=0.3 s", "--at", "15000:scHpf=90 Hz", "--at", "21000:mix=60" } },
    };
    return cases;
}

class Lv2Render : public Lv2Cli, public testing::WithParamInterface<RenderCase>
{
};
} // namespace

TEST_P(Lv2Render, EqualsTheVst3RenderSampleForSample)
{
    writeNoise("in.wav", 2, 30000, 24);
    expectTheLv2RendersAsTheVst3(GetParam().arguments);
}

// The case's name replaces the default index, giving for example
// Settings/Lv2Render.EqualsTheVst3RenderSampleForSample/Automation.
INSTANTIATE_TEST_SUITE_P(Settings, Lv2Render, testing::ValuesIn(renderCases()),
                         [](const testing::TestParamInfo<RenderCase>& tested) { return tested.param.name; });

// The host lists the bypass (the "enabled" port) first, then the seven
// parameters' control ports in host order, and nothing else.
TEST_F(Lv2Cli, ShowsTheSevenParametersInHostOrderWithTheVst3sNamesDefaultsAndSteps)
{
    const auto run = quilloraLv2({ "info", "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto info = juce::JSON::parse(run.output);
    EXPECT_EQ(info["name"].toString(), "Quillora");
    EXPECT_EQ(info["vendor"].toString(), "Orvelle");
    EXPECT_EQ(info["category"].toString(), "Compressor Plugin");
    EXPECT_EQ(static_cast<int>(info["latencySamples"]), 0);
    EXPECT_TRUE(static_cast<bool>(info["hasEditor"]));

    const auto& parameters = *info["parameters"].getArray();
    // One more than the expected table because of the bypass: seven entries there mean eight here.
    // It is fatal because the loop below indexes up to the last one.
    ASSERT_EQ(parameters.size(), static_cast<int>(std::size(expectedParameters)) + 1) << run.output;
    EXPECT_EQ(parameters[0]["name"].toString(), "Bypass");
    EXPECT_EQ(parameters[0]["default"].toString(), "Off");
    for (int i = 0; i < static_cast<int>(std::size(expectedParameters)); ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE(expected.name);
        // Shifted by one to step over the bypass at index 0.
        const auto& parameter = parameters[i + 1];
        EXPECT_EQ(parameter["name"].toString(), expected.name);
        EXPECT_EQ(parameter["id"].toString(), "sym:" + juce::String(expected.id));
        // Continuous defaults are compared as numbers, so "-20" and "-20.0" would both pass;
        // stepped ones must show the exact label.
        if (expected.steps == continuousSteps) // LV2 hosts print plain numbers
            EXPECT_EQ(parameter["default"].toString().getFloatValue(), expected.defaultValue);
        else
            EXPECT_EQ(parameter["default"].toString(), expected.defaultText);
        EXPECT_EQ(static_cast<int>(parameter["steps"]), expected.steps);
    }

    const auto table = quilloraLv2({ "info" });
    ASSERT_EQ(table.exitCode, 0) << table.output;
    EXPECT_TRUE(table.output.contains("as the LV2 host sees them (answered partly by JUCE's LV2 hosting")) << table.output;
}

TEST_F(Lv2Cli, LV2StateRestoresEverySetting)
{
    writeNoise("in.wav", 2, 9000);
    auto first = juce::StringArray { "render", path("in.wav"), path("a.wav"), "--state-out", path("state.ttl") };
    first.addArray(everySettingMoved());
    const auto saved = quilloraLv2(first);
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    EXPECT_TRUE(dir().getChildFile("state.ttl").loadFileAsString().contains(juce::String(quilloraLv2Uri) + ":StateString"));

    // No settings are passed here, so matching a.wav can only come from the state file.
    const auto restored = quilloraLv2({ "render", path("in.wav"), path("b.wav"), "--state-in", path("state.ttl") });
    ASSERT_EQ(restored.exitCode, 0) << restored.output;
    EXPECT_TRUE(identical(read("a.wav"), read("b.wav")));
    // Shows that the moved settings change the sound; otherwise the match above would hold even if
    // the state were ignored.
    const auto defaults = quilloraLv2({ "render", path("in.wav"), path("c.wav") });
    EXPECT_FALSE(identical(read("a.wav"), read("c.wav")));
}

// Hosts restore the control ports' saved values right after the state, and
// those may be older than the state (a setting that the Auto or the link made
// while the host's port kept its value). A port that keeps its value, or takes
// the value saved beside the state, changes nothing; a value set after the
// restore applies.
TEST_F(Lv2Cli, PortValuesRestoredWithAStateNeverOverwriteItButLaterSettingsApply)
{
    writeNoise("in.wav", 2, 9000);
    auto first = juce::StringArray { "render", path("in.wav"), path("moved.wav"), "--state-out", path("state.ttl") };
    first.addArray(everySettingMoved());
    ASSERT_EQ(quilloraLv2(first).exitCode, 0);
    const auto state = dir().getChildFile("state.ttl").loadFileAsString();
    // The threshold stands in the file twice: as the port's saved value and as the first number of
    // the plug-in's own record of its ports. The edits below search for this exact text, hence the
    // check that both are present.
    const juce::String savedThreshold = "lv2:symbol \"threshold\" ;\n\t\tpset:value -21.5", savedRecord = ":PortValues> \"-21.5 ";
    ASSERT_TRUE(state.contains(savedThreshold) && state.contains(savedRecord)) << state;
    // Changes the port's value alone; the plug-in's own state block still holds -21.5.
    const auto olderThreshold = [&](const juce::String& s) { return s.replace(savedThreshold, savedThreshold.replace("-21.5", "-25.0")); };
    // Drops the whole line holding the record: the text is kept up to the line break before it and
    // resumes at the line break after it, so the neighbouring lines stay separate.
    const auto withoutPortValues = [](const juce::String& s) {
        const auto at = s.indexOf(":PortValues>");
        return s.substring(0, s.substring(0, at).lastIndexOfChar('\n')) + s.substring(s.indexOfChar(at, '\n'));
    };

    struct Case
    {
        const char* name;
        juce::String state;
    };
    // The first case moves port and record together to -25, the second leaves a port at -25.0 with
    // no record to compare it with, and the third cuts everything from the port list up to the
    // state.
    const Case cases[] = {
        { "port older than the state, saved beside it", olderThreshold(state).replace(savedRecord, ":PortValues> \"-25 ") },
        { "port older than a state saved without the ports' values", withoutPortValues(olderThreshold(state)) },
        { "no port value restored", state.replace(state.fromFirstOccurrenceOf("\tlv2:port [", true, false).upToFirstOccurrenceOf("\tstate:state [", false, false), {}) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An edit whose search text was not found would return the state unchanged, and the case
        // would pass without testing anything.
        ASSERT_NE(c.state, state);
        ASSERT_TRUE(dir().getChildFile("edited.ttl").replaceWithText(c.state));
        const auto run = quilloraLv2({ "render", path("in.wav"), path("restored.wav"), "--state-in", path("edited.ttl") });
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(identical(read("restored.wav"), read("moved.wav")));
    }

    // The threshold is given twice, and the later -25 has to win over the earlier -21.5. This run
    // is the reference for restoring the state and then setting -25.
    auto movedThenLower = everySettingMoved();
    movedThenLower.addArray({ "--set", "threshold=-25" });
    auto movedThenLowerRender = juce::StringArray { "render", path("in.wav"), path("lower.wav") };
    movedThenLowerRender.addArray(movedThenLower);
    ASSERT_EQ(quilloraLv2(movedThenLowerRender).exitCode, 0);
    ASSERT_EQ(quilloraLv2({ "render", path("in.wav"), path("restored.wav"), "--state-in", path("state.ttl"), "--set", "threshold=-25" }).exitCode, 0);
    EXPECT_TRUE(identical(read("restored.wav"), read("lower.wav"))) << "a setting made after the restore applies";
    EXPECT_FALSE(identical(read("lower.wav"), read("moved.wav")));
}

namespace
{
struct DamagedLv2State
{
    const char* name;
    // Takes the whole saved file as text and returns the damaged version, so a case can break
    // either the payload or the Turtle around it.
    std::function<juce::String(const juce::String& state)> damage;
};

// The plug-in's own block inside the LV2 state, as JUCE's base64 text.
juce::String payloadOf(const juce::String& state)
{
    // Yields the text between the quotes after the marker, or an empty string if the marker is
    // absent.
    return state.fromFirstOccurrenceOf(":StateString> \"", false, false).upToFirstOccurrenceOf("\"", false, false);
}

juce::String withPayload(const juce::String& state, const juce::String& payload)
{
    return state.replace(payloadOf(state), payload);
}

// JUCE writes the byte count in decimal, a dot, then the data. That is why "4294967295.VMjLg7Q"
// below claims nearly four gigabytes with seven characters of data.
juce::String base64(const juce::MemoryBlock& bytes)
{
    return bytes.toBase64Encoding();
}

class DamagedLv2StateTest : public Lv2Cli, public testing::WithParamInterface<DamagedLv2State>
{
};
} // namespace

// The state reaches the plug-in through lilv and JUCE's LV2 client, past the
// CLI's own XML guard: the plug-in refuses it, keeping its settings, and plays.
TEST_P(DamagedLv2StateTest, IsRefusedKeepingTheSettings)
{
    writeNoise("in.wav", 2, 9000);
    auto first = juce::StringArray { "render", path("in.wav"), path("moved.wav"), "--state-out", path("state.ttl") };
    first.addArray(everySettingMoved());
    ASSERT_EQ(quilloraLv2(first).exitCode, 0);
    // The state is saved with every setting moved, so a payload that was accepted after all would
    // show up as a render unlike the defaults.
    const auto damaged = GetParam().damage(dir().getChildFile("state.ttl").loadFileAsString());
    ASSERT_TRUE(dir().getChildFile("damaged.ttl").replaceWithText(damaged));

    ASSERT_EQ(quilloraLv2({ "render", path("in.wav"), path("defaults.wav") }).exitCode, 0);
    const auto run = quilloraLv2({ "render", path("in.wav"), path("out.wav"), "--state-in", path("damaged.ttl") });
    // Refusing the payload must not fail the command: the render still completes, with the
    // settings of a fresh instance.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(identical(read("out.wav"), read("defaults.wav")));
}

INSTANTIATE_TEST_SUITE_P(
    States, DamagedLv2StateTest,
    testing::Values(
        DamagedLv2State { "PayloadCutInHalf",
                          [](const auto& s) { return withPayload(s, payloadOf(s).dropLastCharacters(payloadOf(s).length() / 2)); } },
        DamagedLv2State { "PayloadEmpty", [](const auto& s) { return withPayload(s, {}); } },
        DamagedLv2State { "PayloadNotBase64", [](const auto& s) { return withPayload(s, "296.\\u00e9\\u00e9 not a state"); } },
        DamagedLv2State { "PayloadClaimingFourGigabytes", [](const auto& s) { return withPayload(s, "4294967295.VMjLg7Q"); } },
        DamagedLv2State { "PayloadNestedHundredThousandLevels",
                          [](const auto& s) {
                              // Each level is opened and closed, so the XML is well formed and
                              // only its depth is unusual: 100001 elements deep with the root.
                              constexpr int levels = 100000;
                              return withPayload(s, base64(xmlStateBlock("<QUILLORA>" + juce::String::repeatedString("<a>", levels)
                                                                         + juce::String::repeatedString("</a>", levels) + "</QUILLORA>")));
                          } },
        DamagedLv2State { "TurtleCutInTheState", [](const auto& s) { return s.upToFirstOccurrenceOf(":StateString>", false, false); } }),
    [](const testing::TestParamInfo<DamagedLv2State>& tested) { return tested.param.name; });

// Twenty thousand nested nodes overflow the stack of lilv's Turtle reader.
TEST_F(Lv2Cli, DeeplyNestedLV2StateIsRefusedBeforeLilvReadsIt)
{
    writeNoise("in.wav", 2, 9000);
    ASSERT_EQ(quilloraLv2({ "render", path("in.wav"), path("a.wav"), "--state-out", path("state.ttl") }).exitCode, 0);
    const auto state = dir().getChildFile("state.ttl").loadFileAsString();
    // Puts 100000 opening brackets where there was one, five times the depth named above.
    ASSERT_TRUE(dir().getChildFile("deep.ttl").replaceWithText(
        state.replace("state:state [", "state:state " + juce::String::repeatedString("[ <a:b> ", 100000))));

    const auto run = quilloraLv2({ "render", path("in.wav"), path("out.wav"), "--state-in", path("deep.ttl") });
    // Unlike a damaged payload, which still renders, this file ends the command with status 1 and
    // a message, an orderly exit and not a crash.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(run.output.contains("is damaged or not a saved state")) << run.output;
}
