// The built LV2 bundle as Debian's LV2 tools see it: its Turtle against the
// schemas lv2-dev ships (sord_validate), its description (lv2info), a render
// (lv2apply) equal to the VST3's, and an instance made with no host feature.
#include "plugin/Parametres.h"
#include "tests/support/BareLv2.h"
#include "tests/support/CliFixture.h"
#include "tests/support/ExpectedParameters.h"
#include "tests/support/Lv2Home.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>

#include <array>
#include <map>

namespace
{
constexpr int toolTimeoutMs = 60000;

juce::File bundle()
{
    return juce::File(QUILLORA_LV2_BUNDLE);
}

juce::StringArray bundleTurtle(const juce::File& b = bundle())
{
    return { b.getChildFile("manifest.ttl").getFullPathName(), b.getChildFile("dsp.ttl").getFullPathName(),
             b.getChildFile("ui.ttl").getFullPathName() };
}

// The LV2 schemas as Debian's lv2-dev installs them.
juce::StringArray lv2Schemas()
{
    juce::StringArray schemas;
    schemas.addLines(runProcess({ "dpkg", "-L", "lv2-dev" }, toolTimeoutMs, false).output);
    schemas.removeEmptyStrings();
    for (int i = schemas.size(); --i >= 0;)
        if (! schemas[i].endsWith(".ttl"))
            schemas.remove(i);
    return schemas;
}

// lv2apply's values of the parameters' control ports, each moved from its default.
juce::StringArray everyControlMoved()
{
    juce::StringArray controls;
    for (const auto& p : expectedParameters)
        controls.addArray({ "-c", p.id, juce::String(p.movedValue) });
    return controls;
}

// The text lv2info prints for one port.
juce::String portOf(const juce::String& lv2info, int index)
{
    return lv2info.fromFirstOccurrenceOf("Port " + juce::String(index) + ":", false, false)
        .upToFirstOccurrenceOf("Port " + juce::String(index + 1) + ":", false, false);
}

// sord_validate's errors, each as its message and its subject, property and
// object, one line apart.
juce::StringArray validationErrors(const juce::String& output)
{
    juce::StringArray lines, errors;
    lines.addLines(output);
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith("error:"))
        {
            juce::StringArray error { lines[i] };
            for (int j = i + 1; j < lines.size() && error.size() < 4; ++j)
                if (lines[j].trim().isNotEmpty())
                    error.add(lines[j].trim());
            errors.add(error.joinIntoString(" | "));
        }
    return errors;
}
} // namespace

// Both plug-ins of the build: the compressor and the console.
TEST(Lv2Turtle, ValidatesAgainstTheLv2SchemasWithoutAnError)
{
    const auto schemas = lv2Schemas();
    ASSERT_GT(schemas.size(), 50) << "lv2-dev's schemas";
    for (const auto& b : { bundle(), juce::File(QUILLORA_CONSOLE_LV2) })
    {
        juce::StringArray command { "sord_validate" };
        command.addArray(schemas);
        command.addArray(bundleTurtle(b));
        const auto run = runProcess(command, toolTimeoutMs);
        ASSERT_NE(run.exitCode, -1) << "sord_validate did not run";

        EXPECT_EQ(validationErrors(run.output), juce::StringArray()) << b.getFileName() << "\n" << run.output;
        EXPECT_TRUE(run.output.contains("Found 0 errors")) << b.getFileName() << "\n" << run.output;
    }
}

TEST(Lv2Turtle, EachPluginIsFiledUnderItsOwnClass)
{
    const struct
    {
        juce::File bundle;
        const char* classe;
    } plugins[] { { bundle(), "a lv2:CompressorPlugin ," }, { juce::File(QUILLORA_CONSOLE_LV2), "a lv2:AnalyserPlugin ," } };
    for (const auto& p : plugins)
        EXPECT_TRUE(p.bundle.getChildFile("dsp.ttl").loadFileAsString().contains(p.classe)) << p.bundle.getFileName();
}

TEST(Lv2Turtle, ChoicePointsSitAtThePlainValuesThatSelectThem)
{
    const auto dsp = bundle().getChildFile("dsp.ttl").loadFileAsString().replace("\t", "");
    struct Point
    {
        const char* label;
        int value;
    };
    for (const auto& point : { Point { "2:1", 0 }, Point { "10:1", 2 }, Point { "0.1 ms", 0 }, Point { "30 ms", 5 },
                               Point { "Auto", 4 }, Point { "Off", 0 }, Point { "150 Hz", 3 } })
        EXPECT_TRUE(dsp.contains("rdfs:label \"" + juce::String(point.label) + "\" ;\nrdf:value " + juce::String(point.value) + " ;"))
            << point.label;
}

TEST(Lv2Info, ListsThePluginAsACompressorWithItsPortsAndTheSevenParametersAsControlPorts)
{
    Lv2Home home;
    ASSERT_TRUE(home.isReady());
    const auto run = runProcess(home.command({ "lv2info", quilloraLv2Uri }), toolTimeoutMs);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* line : { "Name:              Quillora", "Class:             Compressor Plugin",
                              "Author:            Orvelle", "Author Email:      mailto:contact@orvelle.fr",
                              "Author Homepage:   https://orvelle.fr", "http://lv2plug.in/ns/ext/state#interface" })
        EXPECT_TRUE(run.output.contains(line)) << line << "\n" << run.output;
    EXPECT_FALSE(run.output.contains("Required Features")) << run.output;

    const char* symbols[] = { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "in", "out", "latency", "freeWheeling", "enabled" };
    for (int i = 0; i < static_cast<int>(std::size(symbols)); ++i)
    {
        const auto port = portOf(run.output, i);
        EXPECT_TRUE(port.contains("Symbol:      " + juce::String(symbols[i]) + "\n")) << port;
        if (port.contains("AtomPort"))
        {
            EXPECT_TRUE(port.contains("lv2core#connectionOptional")) << port;
        }
    }

    // The seven parameters follow, in host order, as input control ports.
    const int firstParameterPort = static_cast<int>(std::size(symbols));
    for (int i = 0; i < static_cast<int>(std::size(expectedParameters)); ++i)
    {
        const auto& expected = expectedParameters[i];
        const auto port = portOf(run.output, firstParameterPort + i);
        SCOPED_TRACE(expected.id);
        for (const auto& line : { juce::String("lv2core#InputPort"), juce::String("lv2core#ControlPort"),
                                  "Symbol:      " + juce::String(expected.id) + "\n",
                                  "Name:        " + juce::String(expected.name) + "\n",
                                  "Default:     " + juce::String(expected.defaultValue, 6) + "\n" })
            EXPECT_TRUE(port.contains(line)) << line << "\n" << port;
        const bool isChoice = expected.steps != continuousSteps;
        EXPECT_EQ(port.contains("lv2core#enumeration"), isChoice) << port;
        if (isChoice)
        {
            EXPECT_TRUE(port.contains("Maximum:     " + juce::String(expected.steps - 1) + ".000000\n")) << port;
        }
    }
    EXPECT_FALSE(run.output.contains("Port " + juce::String(firstParameterPort + static_cast<int>(std::size(expectedParameters))) + ":"))
        << "stereo in and out and the seven parameters, no other port";
}

// lilv's own host gives no host feature, connects the audio and control
// ports only, and sets the parameters' control ports ("-c SYMBOL VALUE").
TEST_F(Lv2AgainstVst3, Lv2ApplyRendersAsTheVst3SampleForSampleWithTheSameSettings)
{
    struct Case
    {
        const char* name;
        juce::StringArray controls, vst3Settings;
    };
    const Case cases[] = {
        { "defaults", {}, {} },
        { "threshold", { "-c", "threshold", "-20" }, { "--set", "threshold=-20" } },
        { "a choice", { "-c", "ratio", "2" }, { "--set", "ratio=10:1" } },
        { "every setting", everyControlMoved(), everySettingMoved() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::StringArray command { "lv2apply", "-i", path("in.wav"), "-o", path("lv2.wav") };
        command.addArray(c.controls);
        command.add(quilloraLv2Uri);
        const auto lv2 = runProcess(home.command(command), toolTimeoutMs);
        ASSERT_EQ(lv2.exitCode, 0) << lv2.output;
        expectSameAsTheVst3("lv2.wav", c.vst3Settings);
    }
}

// Quillora's LV2 instance made without any host feature, its atom and
// parameter ports left to each test.
class Lv2Instance : public testing::Test
{
protected:
    static constexpr uint32_t frames = 1024;
    static constexpr uint32_t atomOutPort = 5, thresholdPort = 9;

    void SetUp() override
    {
        lv2 = std::make_unique<BareLv2Instance>(bundle(), "libQuillora.so", 48000.0, input, output);
        ASSERT_TRUE(lv2->loaded()) << lv2->error;
        EXPECT_STREQ(lv2->descriptor->URI, quilloraLv2Uri);
    }

    void TearDown() override { lv2.reset(); }

    // The output's level after a few blocks of the same input; the events
    // written to the atom output port, when it is connected, are counted.
    float outputLevelAfterBlocks()
    {
        for (int block = 0; block < 4; ++block)
        {
            atomOut.sequence.atom.size = static_cast<uint32_t>(sizeof(atomOut.events)); // the space, as a host gives it
            lv2->run(frames);
            if (atomOut.sequence.atom.size > sizeof(LV2_Atom_Sequence_Body))
                ++blocksWithEventsOut;
        }
        return output.getRMSLevel(0, 0, frames);
    }

    juce::AudioBuffer<float> input = noiseBuffer(2, frames, 7);
    juce::AudioBuffer<float> output { 2, frames };
    struct
    {
        LV2_Atom_Sequence sequence;
        std::array<char, 65536> events;
    } atomOut {};
    int blocksWithEventsOut = 0;
    std::unique_ptr<BareLv2Instance> lv2;
};

// The atom ports and the parameters' control ports are left unconnected.
TEST_F(Lv2Instance, RunsWithoutAnyHostFeatureOrAtomPort)
{
    EXPECT_GT(outputLevelAfterBlocks(), 0.01f);
    EXPECT_LT(output.getMagnitude(0, frames), input.getMagnitude(0, frames)) << "compressed at the default threshold";
}

// A parameter's control port applies its value, and no patch message goes out
// for the change: there are no patch parameters.
TEST_F(Lv2Instance, AParameterPortAppliesItsValueWhenItChangesAndNoPatchMessageGoesOut)
{
    float threshold = -10.0f;
    lv2->connect(thresholdPort, &threshold);
    lv2->connect(atomOutPort, &atomOut);

    const auto atDefault = outputLevelAfterBlocks();
    threshold = -30.0f;
    const auto lower = outputLevelAfterBlocks();
    EXPECT_LT(lower, atDefault * 0.8f) << "the lower threshold compresses more";
    EXPECT_EQ(blocksWithEventsOut, 0);
}

namespace
{
// The statements of one Turtle file as serd reads them (sordi), one
// "subject predicate object" per line.
juce::StringArray triples(const juce::File& turtle)
{
    const auto run = runProcess({ "sordi", "-i", "turtle", "-o", "ntriples", turtle.getFullPathName(),
                                  juce::URL(turtle).toString(false) },
                                toolTimeoutMs, false);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return juce::StringArray::fromLines(run.output);
}

juce::String subjectOf(const juce::String& triple) { return triple.upToFirstOccurrenceOf(" ", false, false); }
juce::String objectOf(const juce::String& triple)
{
    return triple.fromFirstOccurrenceOf(" ", false, false).fromFirstOccurrenceOf(" ", false, false).upToLastOccurrenceOf(" .", false, false);
}

// The object of the first statement about the subject with this predicate.
juce::String valueOf(const juce::StringArray& statements, const juce::String& subject, const juce::String& predicate)
{
    for (const auto& s : statements)
        if (subjectOf(s) == subject && s.contains(" <" + predicate + "> "))
            return objectOf(s);
    return {};
}

// The text of an N-Triples string literal, its escapes undone ("\u00E9" is é).
juce::String literalText(const juce::String& literal)
{
    if (! literal.startsWith("\"") || ! literal.endsWith("\""))
        return {};
    const auto body = literal.substring(1, literal.length() - 1);
    juce::String text;
    for (int i = 0; i < body.length(); ++i)
    {
        if (body[i] != '\\' || i + 1 == body.length())
        {
            text += body[i];
            continue;
        }
        const auto escape = body[++i];
        if (escape == 'u' || escape == 'U')
        {
            const auto digits = escape == 'u' ? 4 : 8;
            text += static_cast<juce::juce_wchar>(body.substring(i + 1, i + 1 + digits).getHexValue32());
            i += digits;
        }
        else
            text += escape == 'n' ? '\n' : escape == 't' ? '\t' : escape == 'r' ? '\r' : escape;
    }
    return text;
}

constexpr const char* lv2Core = "http://lv2plug.in/ns/lv2core#";
constexpr const char* units = "http://lv2plug.in/ns/extensions/units#";
constexpr const char* doap = "http://usefulinc.com/ns/doap#";
constexpr const char* rdfsComment = "http://www.w3.org/2000/01/rdf-schema#comment";
} // namespace

// What hosts print beside a generic control, show as its help (the knob's
// tooltip) and show of the plug-in, read from the Turtle by serd.
TEST(Lv2Turtle, GivesTheParametersWithAUnitTheirUnitEachParameterItsKnobsHelpAndThePluginItsLicenceAndProject)
{
    const auto statements = triples(bundle().getChildFile("dsp.ttl"));
    const juce::String plugin = "<" + juce::String(quilloraLv2Uri) + ">";
    EXPECT_EQ(valueOf(statements, plugin, juce::String(doap) + "license"), "<http://opensource.org/licenses/GPL-3.0>");
    EXPECT_EQ(valueOf(statements, plugin, juce::String(doap) + "shortdesc"), "\"Stereo bus compressor\"");
    const auto project = valueOf(statements, plugin, juce::String(lv2Core) + "project");
    ASSERT_TRUE(project.isNotEmpty());
    EXPECT_EQ(valueOf(statements, project, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"), "<" + juce::String(doap) + "Project>");

    const std::map<juce::String, juce::String> expectedUnits { { "threshold", "db" }, { "makeUp", "db" }, { "mix", "pc" } };
    for (const auto& p : expectedParameters)
    {
        SCOPED_TRACE(p.id);
        juce::String port;
        for (const auto& s : statements)
            if (s.contains(" <" + juce::String(lv2Core) + "symbol> \"" + p.id + "\""))
                port = subjectOf(s);
        ASSERT_TRUE(port.isNotEmpty());
        const auto unit = valueOf(statements, port, juce::String(units) + "unit");
        const auto expected = expectedUnits.find(p.id);
        EXPECT_EQ(unit, expected == expectedUnits.end() ? juce::String() : "<" + juce::String(units) + expected->second + ">");
        EXPECT_TRUE(infobulle(p.id).isNotEmpty());
        EXPECT_EQ(literalText(valueOf(statements, port, rdfsComment)), infobulle(p.id));
    }
}
