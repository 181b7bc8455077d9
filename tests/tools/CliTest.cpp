// The `quillora` executable as a user runs it.
#include "tests/support/Buffers.h"
#include "tests/support/EngineRender.h"
#include "tests/support/ExpectedParameters.h"
#include "tests/support/Noise.h"
#include "tests/support/Processus.h"
#include "tests/support/XmlStateBlock.h"
#include "tests/support/CliFixture.h"
#include "tools/audio/WavFiles.h"
#include "tools/hosting/AutoAnalysis.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <random>

namespace
{
// Adds two damaged-input writers to the shared fixture. The tests below write inputs into the
// fixture's directory, run the executable on them, then check its exit code, its printed output
// and the files it leaves. Where an exact result is needed, they compute it in process, with
// engineRender or analyseLikeThePlugin, or compare two runs with each other. Both writers use
// fatal assertions, which return from the writer alone: the calling test carries on after such a
// failure, though it is still reported as failed.
class CliTest : public CliFixture
{
protected:
    // A host state file in JUCE's XML-in-binary form whose XML nests 100 000
    // elements deep: a recursive parser would overflow the stack.
    void writeDeeplyNestedState(const char* to)
    {
        // Each level costs 3 bytes to open and 4 to close, so the XML comes to about 700 kB: small
        // as a file, extreme only in its depth.
        constexpr int levels = 100000;
        const auto xml = "<VST3PluginState>" + juce::String::repeatedString("<a>", levels)
                         + juce::String::repeatedString("</a>", levels) + "</VST3PluginState>";
        // The frame around the XML is well formed, so a reader gets past the magic number and the
        // length and meets the nesting itself.
        const auto bytes = xmlStateBlock(xml);
        ASSERT_TRUE(dir().getChildFile(to).replaceWithData(bytes.getData(), bytes.getSize()));
    }

    // A copy of a WAV file with a metadata chunk after "WAVE" whose header
    // claims nearly 4 GB: the rest of the file is all it holds.
    void writeWithOversizeChunk(const char* from, const char* to)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(dir().getChildFile(from).loadFileAsData(bytes));
        // "RIFF", a four-byte size and "WAVE" take 4 + 4 + 4 = 12 bytes, so the new chunk comes
        // before all the others.
        constexpr size_t afterWave = 12;
        // The size is little-endian: f0 ff ff ff reads as 0xfffffff0, or 4294967280. Added to the
        // chunk's body offset of 20 it gives 4294967300, which a 32-bit sum would wrap round to 4.
        const char header[] = { 'b', 'e', 'x', 't', '\xf0', '\xff', '\xff', '\xff' };
        // Inserting moves the original chunks 8 bytes on without changing them. By the claimed
        // size they now all lie inside the new chunk, and the size in the RIFF header keeps its
        // old value.
        bytes.insert(header, sizeof header, afterWave);
        ASSERT_TRUE(dir().getChildFile(to).replaceWithData(bytes.getData(), bytes.getSize()));
    }
};
} // namespace

TEST_F(CliTest, TruncatedWavReadsOnlyTheSamplesItHolds)
{
    // The returned buffer is the reference for the exact comparison at the end, so its samples
    // have to be the ones that the 16-bit file gives back.
    const auto full = writeNoise("full.wav", 2, 1000, 16);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(dir().getChildFile("full.wav").loadFileAsData(bytes));
    constexpr int keptFrames = 400;
    // Two channels of two bytes each; this has to follow the channel count and bit depth given to
    // writeNoise.
    constexpr size_t bytesPerFrame = 4;
    // Drops the last 600 frames, 600 * 4 = 2400 bytes. The header is left as it was and still
    // announces 1000 frames. This counts on the sample data being the last thing in the file.
    const auto cut = bytes.getSize() - (1000 - keptFrames) * bytesPerFrame;
    ASSERT_TRUE(dir().getChildFile("cut.wav").replaceWithData(bytes.getData(), cut));

    juce::String error;
    const auto audio = readWav(dir().getChildFile("cut.wav"), error);
    ASSERT_TRUE(audio.has_value()) << error;
    // Fatal, because the loop below reads this many frames from the decoded buffer.
    ASSERT_EQ(audio->samples.getNumSamples(), keptFrames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < keptFrames; ++i)
            ASSERT_EQ(audio->samples.getSample(c, i), full.getSample(c, i));
}

// Every value as the VST3 host observes it; the layouts and the program list
// are labelled as the host's view, with JUCE's VST3 answers in them.
TEST_F(CliTest, InfoJsonReportsWhatTheVst3HostObserves)
{
    const auto run = quillora({ "info", "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto info = juce::JSON::parse(run.output);
    ASSERT_TRUE(info.isObject()) << run.output;

    // StringArray equality depends on order, so a property that is added, renamed or moved in the
    // JSON fails here, as does one that is missing.
    juce::StringArray keys;
    for (const auto& property : info.getDynamicObject()->getProperties())
        keys.add(property.name.toString());
    EXPECT_EQ(keys, juce::StringArray({ "name", "vendor", "version", "category", "latencySamples", "tailSeconds", "acceptsMidi",
                                        "producesMidi", "hasEditor", "layoutsSeenByHost", "programsSeenByHost", "parameters" }));
    EXPECT_EQ(info["name"].toString(), "Quillora");
    EXPECT_EQ(info["vendor"].toString(), "Orvelle");
    EXPECT_EQ(info["version"].toString(), "1.0.0");
    EXPECT_EQ(info["category"].toString(), "Fx|Dynamics|Mastering");
    // A missing property would also convert to 0 or false; it is the key comparison above that
    // tells an absent value from a reported zero.
    EXPECT_EQ(static_cast<int>(info["latencySamples"]), 0);
    EXPECT_EQ(static_cast<double>(info["tailSeconds"]), 0.0);
    EXPECT_FALSE(static_cast<bool>(info["acceptsMidi"]));
    EXPECT_FALSE(static_cast<bool>(info["producesMidi"]));
    EXPECT_TRUE(static_cast<bool>(info["hasEditor"]));

    // JUCE's VST3 hosting switches a disabled bus off and offers the plug-in
    // the bus's last layout, so the host sees that layout accepted.
    EXPECT_EQ(juce::JSON::toString(info["layoutsSeenByHost"], true),
              R"({"mono": true, "stereo": true, "mono>stereo": false, "stereo>mono": false, "5.1": false, "disabled": true})");
    // A single program is not published as a program list by JUCE's VST3 wrapper.
    ASSERT_TRUE(info["programsSeenByHost"].isArray());
    // size() is 0 for anything that is not an array too, hence the isArray check first.
    EXPECT_EQ(info["programsSeenByHost"].size(), 0);

    const auto expected = expectedHostParameters();
    const auto* parameters = info["parameters"].getArray();
    ASSERT_NE(parameters, nullptr);
    // Fatal, since the loop uses one index for both lists and would run past the end of the
    // expected rows if they were shorter.
    ASSERT_EQ(parameters->size(), static_cast<int>(expected.size()));
    for (int i = 0; i < parameters->size(); ++i)
    {
        const auto& parameter = parameters->getReference(i);
        // Rows are matched by position, so expectedHostParameters has to list the parameters in
        // the order the host numbers them.
        const auto& row = expected[static_cast<size_t>(i)];
        SCOPED_TRACE(row.name);
        juce::StringArray parameterKeys;
        for (const auto& property : parameter.getDynamicObject()->getProperties())
            parameterKeys.add(property.name.toString());
        EXPECT_EQ(parameterKeys, juce::StringArray({ "index", "id", "name", "label", "default", "value", "steps", "automatable" }));
        EXPECT_EQ(static_cast<int>(parameter["index"]), i);
        EXPECT_EQ(parameter["name"].toString(), row.name);
        EXPECT_EQ(parameter["label"].toString(), row.label);
        EXPECT_EQ(parameter["default"].toString(), row.defaultText);
        // No settings are passed to info, so the current value has to read the same as the
        // default.
        EXPECT_EQ(parameter["value"].toString(), row.defaultText);
        EXPECT_EQ(static_cast<int>(parameter["steps"]), row.steps);
        EXPECT_TRUE(static_cast<bool>(parameter["automatable"]));
    }

    // Without --json the same command prints a table for people; only the phrases that explain the
    // host's view are checked.
    const auto table = quillora({ "info" });
    ASSERT_EQ(table.exitCode, 0) << table.output;
    EXPECT_TRUE(table.output.contains("as the VST3 host sees them")) << table.output;
    EXPECT_TRUE(table.output.contains("disabled=yes  (a disabled bus is switched off, not offered)")) << table.output;
    EXPECT_TRUE(table.output.contains("programs      0  (no program list is published for one program)")) << table.output;
}

TEST_F(CliTest, RenderWithSettingsAndAutomationMatchesTheEngine)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE(channels);
        const auto input = writeNoise("in.wav", channels, 20000, 24);
        // The options also exercise the parsing: names match in any case, and "4000:RATIO=10:1"
        // has a second colon that belongs to the value. The --set for release comes after the --at
        // for it, yet gives the starting value. With blocks of 300, sample 4000 falls 100 samples
        // into a block (13 * 300 = 3900), sample 9000 falls on a block boundary, and the last
        // block holds only 200 samples.
        const auto run = quillora({ "render", path("in.wav"), path("out.wav"), "--block", "300", "--set", "threshold=-22",
                                    "--set", "Make-Up=2.5", "--at", "4000:RATIO=10:1", "--at", "9000:release=auto",
                                    "--set", "release=0.3 s" });
        ASSERT_EQ(run.exitCode, 0) << run.output;

        // The starting settings, then the changes by sample position. Ratio starts at 4 and
        // becomes 10 at sample 4000; release starts at 0.3 and becomes 0, the engine's value for
        // "auto", at 9000.
        const auto expected = engineRender(input, 48000.0, 300, { -22.0f, 4.0f, 10.0f, 0.3f, 2.5f, 100.0f, 0.0f },
                                           { { 4000, &Reglages::ratio, 10.0f }, { 9000, &Reglages::release, 0.0f } });
        EXPECT_TRUE(identical(read("out.wav"), expected));
    }
}

TEST_F(CliTest, MixZeroPassesSixteenBitInputBitForBit)
{
    const auto input = writeNoise("in.wav", 2, 9000, 16);
    // The large make-up gain makes a leak visible: if any of the processed signal reached the
    // output at mix 0, the samples would differ from the input.
    const auto run = quillora({ "render", path("in.wav"), path("out.wav"), "--set", "mix=0", "--set", "makeup=20" });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(identical(read("out.wav"), input));
}

TEST_F(CliTest, SavedStateRestoresTheSettings)
{
    writeNoise("in.wav", 2, 9000);
    juce::StringArray first { "render", path("in.wav"), path("a.wav"), "--state-out", path("state.bin") };
    // Moves each listed parameter by its own movedSetting, so that the state has more than one
    // value to carry.
    for (const auto& moved : expectedParameters)
        first.addArray({ "--set", moved.movedSetting });
    const auto saved = quillora(first);
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    const auto second = quillora({ "render", path("in.wav"), path("b.wav"), "--state-in", path("state.bin") });
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_TRUE(identical(read("a.wav"), read("b.wav")));

    // Guards the comparison above: if the moved settings did not change the sound, a state that
    // restored nothing would pass as well.
    const auto defaults = quillora({ "render", path("in.wav"), path("c.wav") });
    ASSERT_EQ(defaults.exitCode, 0) << defaults.output;
    EXPECT_FALSE(identical(read("a.wav"), read("c.wav")));
}

TEST_F(CliTest, MeterPlotAndCpuDescribeTheRender)
{
    writeNoise("in.wav", 2, 48000);
    // 48000 samples in blocks of 1000 make 48 blocks, and the meter file is expected to hold one
    // row for each.
    const auto run = quillora({ "render", path("in.wav"), path("out.wav"), "--block", "1000", "--set", "threshold=-20",
                                "--meter", path("meter.csv"), "--plot", path("gain.png"), "--cpu" });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("gain reduction peak")) << run.output;
    EXPECT_TRUE(run.output.contains("ms inside the plug-in for 1.0 s of audio")) << run.output;

    juce::StringArray rows;
    // Trailing line ends are trimmed so that they cannot add an empty row to the count.
    rows.addLines(dir().getChildFile("meter.csv").loadFileAsString().trimEnd());
    ASSERT_EQ(rows.size(), 1 + 48);
    EXPECT_EQ(rows[0], "time_s,input_peak_dbfs,output_peak_dbfs,gain_change_db");
    // Row 0 is the heading and row 1 the first block, so row 2 starts at 1000 / 48000 = 0.020833
    // s.
    EXPECT_TRUE(rows[2].startsWith("0.020833,"));
    EXPECT_LT(juce::StringArray::fromTokens(rows[48], ",", "")[3].getDoubleValue(), -3.0); // compressing by then

    // loadFrom gives an invalid image when the file is missing or cannot be decoded, so isValid
    // covers both.
    const auto image = juce::ImageFileFormat::loadFrom(dir().getChildFile("gain.png"));
    EXPECT_TRUE(image.isValid());
    EXPECT_GT(image.getWidth(), 800);
}

TEST_F(CliTest, AnalyseReportsWhatThePluginWouldAndAutoRenderAppliesIt)
{
    // Three seconds, comfortably above the two that the analysis requires.
    auto input = writeNoise("in.wav", 2, 48000 * 3);
    const auto run = quillora({ "analyse", path("in.wav"), "--track", "Drum bus", "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto json = juce::JSON::parse(run.output);
    AudioFile audio { input, 48000.0 };
    // The reference is computed in process from the same samples, rate and track name; the name is
    // an input to the analysis and has to match the --track option.
    const auto expected = analyseLikeThePlugin(audio, "Drum bus");
    EXPECT_EQ(json["message"].toString(), expected.message);
    EXPECT_EQ(json["erreur"].toString(), "");
    // Fatal, because the loop indexes seven pairs. Each pair is a name and a value, and their
    // order is checked along with their contents.
    ASSERT_EQ(json["valeurs"].size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(json["valeurs"][i][0].toString(), expected.valeurs[static_cast<size_t>(i)].first);
        // JSON numbers are read as double; narrowing back to float allows an exact comparison with
        // the float that was analysed.
        EXPECT_EQ(static_cast<float>(static_cast<double>(json["valeurs"][i][1])), expected.valeurs[static_cast<size_t>(i)].second);
    }

    const auto text = quillora({ "analyse", path("in.wav"), "--track", "Drum bus" });
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.output.contains(expected.message)) << text.output;
    // The settings as the window shows them, in the order they are applied.
    const auto threshold = expected.message.fromFirstOccurrenceOf("Threshold ", false, false).upToFirstOccurrenceOf(" dB", false, false);
    juce::StringArray lines;
    lines.addLines(text.output);
    ASSERT_GE(lines.size(), 7) << text.output;
    // Names are padded to 11 characters. The threshold is taken from the analysis message rather
    // than written here, while the other five are the fixed values expected for this input and
    // track name.
    const juce::StringArray settings { "Threshold  " + threshold + " dB", "Ratio      4:1", "Attack     10 ms",
                                       "Release    Auto",                 "SC HPF     90 Hz", "Mix        100 %" };
    for (int i = 0; i < settings.size(); ++i)
        EXPECT_EQ(lines[i], settings[i]);
    // Make-up is checked by its form only: a positive gain in half-decibel steps, written with a
    // decimal comma, such as "+3,5 dB".
    EXPECT_TRUE(lines[6].startsWith("Make-Up    +") && (lines[6].endsWith(",0 dB") || lines[6].endsWith(",5 dB"))) << lines[6];

    const auto render = quillora({ "render", path("in.wav"), path("out.wav"), "--auto", "--track", "Drum bus", "--state-out", path("auto.bin") });
    ASSERT_EQ(render.exitCode, 0) << render.output;
    EXPECT_TRUE(render.output.contains(expected.message));
    // The suggested settings reached the plug-in: its saved state renders the same.
    const auto again = quillora({ "render", path("in.wav"), path("again.wav"), "--state-in", path("auto.bin") });
    // The second render gets no --auto, so it can match only if the saved state holds the settings
    // the first one used.
    EXPECT_TRUE(identical(read("out.wav"), read("again.wav")));
}

// The plug-in analyses no less than two seconds of sound; neither does the CLI.
TEST_F(CliTest, AutoRefusesLessThanTwoSecondsOfSoundLikeThePlugin)
{
    // At 48 kHz, 95520 samples last 1.99 s and 96000 last exactly 2.00 s, so the two files lie on
    // either side of the limit and the limit itself is accepted.
    writeNoise("short.wav", 1, 95520); // 1.99 s
    writeNoise("enough.wav", 1, 96000);
    const juce::String reason = "the Auto setting needs at least 2.00 s of sound above -60 dBFS; the file holds 1.99 s";

    const auto json = quillora({ "analyse", path("short.wav"), "--json" });
    EXPECT_EQ(json.exitCode, 1);
    // A refusal under --json still has to print a parseable object, with the reason in "erreur"
    // and no values, besides the failing exit code.
    const auto parsed = juce::JSON::parse(json.output);
    EXPECT_EQ(parsed["erreur"].toString(), reason) << json.output;
    EXPECT_EQ(parsed["valeurs"].size(), 0);

    const auto text = quillora({ "analyse", path("short.wav") });
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_TRUE(text.output.contains(reason)) << text.output;

    const auto render = quillora({ "render", path("short.wav"), path("out.wav"), "--auto" });
    EXPECT_EQ(render.exitCode, 1);
    EXPECT_TRUE(render.output.contains("Auto: " + reason)) << render.output;
    // This check has to come before the accepted render below, which writes to the same path.
    EXPECT_FALSE(dir().getChildFile("out.wav").exists());

    EXPECT_EQ(quillora({ "analyse", path("enough.wav") }).exitCode, 0);
    const auto accepted = quillora({ "render", path("enough.wav"), path("out.wav"), "--auto" });
    EXPECT_EQ(accepted.exitCode, 0) << accepted.output;
    EXPECT_TRUE(accepted.output.contains("Colle de master")) << accepted.output;
}

// One row of the table of failing command lines, run as a test of its own.
struct FailureCase
{
    // Becomes the end of the test's name, so it has to be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<const char*> arguments; // "IN" and "OUT" stand for the test's files
    // In the table, 2 goes with a command line that is wrong in itself, such as an unknown command
    // or option or a block size of 0. 1 goes with files, plug-ins and states that cannot be used,
    // and with bad parameter settings or automation.
    int exitCode;
    // Only a part of the expected output; the rest of the text may change freely.
    const char* message;
};

// The fixture already brings in testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class CliFailure : public CliTest, public testing::WithParamInterface<FailureCase>
{
};

TEST_P(CliFailure, ExitsNonZeroWithAClearMessage)
{
    // Every case gets the full set of inputs, whichever its row names. The order matters once: the
    // oversize file is made from in.wav, which has to exist by then.
    writeNoise("in.wav", 2, 1000);
    dir().getChildFile("text.wav").replaceWithText("not audio");
    writeNoise("eight.wav", 1, 100, 8);
    writeNoise("quad.wav", 4, 100, 16);
    writeWithOversizeChunk("in.wav", "oversize.wav");
    writeDeeplyNestedState("deep.bin");

    juce::StringArray arguments;
    for (const char* argument : GetParam().arguments)
    {
        const juce::String text(argument);
        // Turns file arguments into paths in the test's directory: "IN" becomes the path of
        // in.wav, and "missing.wav" the path of a file that was never written. Everything else
        // passes unchanged, including "/nowhere/X.vst3", as only .wav and .bin endings are
        // recognised. A new row with another kind of file needs its ending added here.
        arguments.add(text == "IN" || text == "OUT" || text.endsWith(".wav") || text.endsWith(".bin")
                          ? path(text == "IN" ? "in.wav" : text == "OUT" ? "out.wav" : argument)
                          : text);
    }
    const auto run = quillora(arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.output;
    EXPECT_TRUE(run.output.contains(GetParam().message)) << run.output;
    // A failed command must not leave an output file behind, not even a partial one.
    EXPECT_FALSE(dir().getChildFile("out.wav").exists());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailure,
    testing::Values(
        FailureCase { "MissingFile", { "render", "missing.wav", "OUT" }, 1, "no such file" },
        FailureCase { "NotAWav", { "render", "text.wav", "OUT" }, 1, "not a WAV file" },
        FailureCase { "EightBit", { "render", "eight.wav", "OUT" }, 1, "unsupported WAV encoding" },
        FailureCase { "FourChannels", { "render", "quad.wav", "OUT" }, 1, "unsupported channel count" },
        FailureCase { "ChunkPastTheEnd", { "render", "oversize.wav", "OUT" }, 1, "damaged WAV file" },
        FailureCase { "UnknownParameter", { "render", "IN", "OUT", "--set", "knee=3" }, 1, "unknown parameter \"knee\"" },
        FailureCase { "RejectedChoice", { "render", "IN", "OUT", "--set", "ratio=3:1" }, 1, "not a value of Ratio" },
        FailureCase { "OutOfRange", { "render", "IN", "OUT", "--set", "threshold=-40" }, 1, "outside the range" },
        FailureCase { "NotANumber", { "render", "IN", "OUT", "--set", "mix=lots" }, 1, "not a number" },
        FailureCase { "BadAutomation", { "render", "IN", "OUT", "--at", "soon:mix=3" }, 1, "SAMPLE:ID=VALUE" },
        FailureCase { "MissingPlugin", { "render", "IN", "OUT", "--plugin", "/nowhere/X.vst3" }, 1, "no plug-in at" },
        FailureCase { "NotAPlugin", { "info", "--plugin", "in.wav" }, 1, "cannot load" },
        FailureCase { "MissingState", { "render", "IN", "OUT", "--state-in", "none.bin" }, 1, "cannot read the state" },
        FailureCase { "DeeplyNestedState", { "render", "IN", "OUT", "--state-in", "deep.bin" }, 1, "is damaged" },
        FailureCase { "BadBlock", { "render", "IN", "OUT", "--block", "0" }, 2, "--block" },
        FailureCase { "ReopenWithoutAWindow", { "play", "IN", "--reopen", "3" }, 2, "--reopen needs --editor" },
        FailureCase { "ReopenNoTimes", { "play", "IN", "--editor", "--reopen", "0" }, 2, "--reopen needs" },
        FailureCase { "UnknownOption", { "render", "IN", "OUT", "--fast" }, 2, "unknown option --fast" },
        FailureCase { "UnknownCommand", { "mix" }, 2, "unknown command mix" },
        FailureCase { "HelpForAnUnknownCommand", { "help", "mix" }, 2, "unknown command mix" }),
    [](const testing::TestParamInfo<FailureCase>& tested) { return tested.param.name; });

// What one command's help has to mention; the same rows drive the checks on the overview and on
// unknown options.
struct CommandHelp
{
    const char* command;
    // Searched for as literal text, so the spelling of the placeholders, such as "N" or
    // "FILE.csv", counts too.
    std::vector<const char*> options;
    // Whether the help offers --plugin PATH. It is checked both ways: the option must also be
    // absent when this is false.
    bool loadsPlugin;
};

// Needs no files, so it does without the CLI fixture and its directory.
class CliHelp : public testing::TestWithParam<CommandHelp>
{
};

TEST_P(CliHelp, HelpPrintsTheCommandsOwnUsageOnStdoutAndSucceeds)
{
    const juce::String command = GetParam().command;
    const auto help = quillora({ command, "--help" }, false);
    ASSERT_EQ(help.exitCode, 0) << help.output;
    // The space after the name makes sure that the whole command name was printed, not just the
    // start of a longer one.
    EXPECT_TRUE(help.output.startsWith("usage: quillora " + command + " ")) << help.output;
    for (const char* option : GetParam().options)
        EXPECT_TRUE(help.output.contains(option)) << option << " missing from\n" << help.output;
    EXPECT_EQ(help.output.contains("--plugin PATH"), GetParam().loadsPlugin) << help.output;
    EXPECT_FALSE(help.output.contains("commands:")) << "the overview instead of the command's usage\n" << help.output;

    // The three ways to ask for help have to print exactly the same text, so the content is
    // checked only once, above.
    for (const juce::StringArray& same : { juce::StringArray { command, "-h" }, juce::StringArray { "help", command } })
    {
        const auto run = quillora(same, false);
        EXPECT_EQ(run.exitCode, 0) << same.joinIntoString(" ");
        EXPECT_EQ(run.output, help.output) << same.joinIntoString(" ");
    }
}

TEST_P(CliHelp, OverviewListsTheCommandWithItsOptions)
{
    const auto overview = quillora({ "--help" }, false);
    ASSERT_EQ(overview.exitCode, 0) << overview.output;
    EXPECT_TRUE(overview.output.startsWith("usage: quillora COMMAND")) << overview.output;
    // The line break, the indent and the space after the name tie the match to the command's own
    // entry in the list; a mention of the name within other text does not count.
    EXPECT_TRUE(overview.output.contains("\n  " + juce::String(GetParam().command) + " ")) << overview.output;
    for (const char* option : GetParam().options)
        EXPECT_TRUE(overview.output.contains(option)) << option << " missing from\n" << overview.output;
}

TEST_P(CliHelp, UnknownOptionStillFailsWithUsageStatus)
{
    // The option is rejected even though arguments such as the input file are missing too, so the
    // unknown option has to be the error reported.
    const auto run = quillora({ GetParam().command, "--fast" });
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_TRUE(run.output.contains("unknown option --fast")) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliHelp,
    testing::Values(CommandHelp { "info", { "--json" }, true },
                    CommandHelp { "render",
                                  { "IN.wav OUT.wav", "--block N", "--set ID=VALUE", "--at SAMPLE:ID=VALUE",
                                    "--state-in FILE", "--state-out FILE", "--meter FILE.csv", "--plot FILE.png", "--cpu",
                                    "--auto", "--track NAME" },
                                  true },
                    CommandHelp { "play",
                                  { "IN.wav", "--loop", "--seconds S", "--block N", "--track NAME", "--set ID=VALUE",
                                    "--editor", "--reopen N" },
                                  true },
                    CommandHelp { "leader", { "--port P", "--seconds S", "--json", "set N ID VALUE" }, false },
                    CommandHelp { "analyse", { "IN.wav", "--track NAME", "--json" }, false },
                    CommandHelp { "demo-mix", { "OUT.wav", "--seconds S" }, false },
                    CommandHelp { "snapshot", { "OUT.png", "--theme dark|light", "--scale 1|2" }, false }),
    [](const testing::TestParamInfo<CommandHelp>& tested) {
        // GoogleTest accepts no hyphens in parameter names, so "demo-mix" is listed as "demomix".
        return juce::String(tested.param.command).removeCharacters("-").toStdString();
    });

TEST(CliUsage, NoCommandPrintsTheOverviewAndFailsWithUsageStatus)
{
    // The text starts like the one --help prints, but nobody asked for it here, so the status is 2
    // instead of 0 and a script can notice the mistake.
    const auto run = quillora({}, false);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_TRUE(run.output.startsWith("usage: quillora COMMAND")) << run.output;
}
