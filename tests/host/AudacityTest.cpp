// Debian's Audacity 3.2 as an LV2 host, driven by script (tests/support/Audacity.h),
// proven on the example amplifier that Debian ships: eg-amp has one gain port
// in dB and multiplies each sample by powf(10, gain / 20) in single precision.
// It is mono; Audacity runs one instance per channel of a stereo track.
#include "tests/support/Audacity.h"
#include "tests/support/CliFixture.h"
#include "tests/support/HostedWindow.h"
#include "tests/support/Lv2Home.h"
#include "tools/audio/WavFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const juce::String ampUri = "http://lv2plug.in/plugins/eg-amp";
constexpr double sampleRate = 48000.0;
constexpr int signalLength = 24000;

// A sine with a little noise, written as 32-bit float so that Audacity imports it exactly.
juce::AudioBuffer<float> testSignal(int channels)
{
    juce::Random random(42);
    juce::AudioBuffer<float> signal(channels, signalLength);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < signalLength; ++i)
            signal.setSample(c, i,
                             0.5f * std::sin(0.05f * static_cast<float>(i * (c + 1)))
                                 + 0.1f * (random.nextFloat() - 0.5f));
    return signal;
}

class AudacityLv2 : public testing::Test
{
protected:
    juce::TemporaryFile folder;

    void SetUp() override { ASSERT_TRUE(folder.getFile().createDirectory()); }
    void TearDown() override { folder.getFile().deleteRecursively(); }

    juce::File writeInput(const juce::String& name, const juce::AudioBuffer<float>& signal, double rate = sampleRate)
    {
        const auto file = folder.getFile().getChildFile(name);
        juce::String error;
        EXPECT_TRUE(writeWav(file, signal, rate, error)) << error;
        return file;
    }
};

TEST_F(AudacityLv2, EachRenderIsItsInputTimesTheGainOfItsOwnControlValue)
{
    struct Case
    {
        int channels;
        float gainDb;
    };
    const Case cases[] = { { 1, -6.0f }, { 2, -20.0f }, { 1, 3.5f } };

    std::vector<audacity::Render> renders;
    std::vector<juce::AudioBuffer<float>> inputs;
    for (const auto& c : cases)
    {
        const auto n = juce::String(renders.size());
        inputs.push_back(testSignal(c.channels));
        audacity::Render render;
        render.controls.set("Gain", juce::String(c.gainDb));
        render.input = writeInput("in" + n + ".wav", inputs.back());
        render.output = folder.getFile().getChildFile("out" + n + ".wav");
        renders.push_back(render);
    }

    const auto result = applyLv2Effect(juce::File("/usr/lib/lv2"), ampUri, renders);
    ASSERT_TRUE(result.error.isEmpty()) << result.error << "\n" << result.transcript;
    EXPECT_EQ(result.scriptingId, "SimpleAmplifier");

    for (size_t r = 0; r < renders.size(); ++r)
    {
        SCOPED_TRACE("render " + std::to_string(r));
        juce::String error;
        const auto out = readWav(renders[r].output, error);
        ASSERT_TRUE(out.has_value()) << error;
        EXPECT_EQ(out->sampleRate, sampleRate);
        ASSERT_EQ(out->samples.getNumChannels(), cases[r].channels);
        ASSERT_EQ(out->samples.getNumSamples(), signalLength);
        const float gain = std::pow(10.0f, cases[r].gainDb * 0.05f);
        float worst = 0.0f;
        for (int c = 0; c < cases[r].channels; ++c)
            for (int i = 0; i < signalLength; ++i)
                worst = std::max(worst, std::abs(out->samples.getSample(c, i) - inputs[r].getSample(c, i) * gain));
        EXPECT_EQ(worst, 0.0f);
    }
}

TEST_F(AudacityLv2, APluginMissingFromThePathIsAnErrorNamingIt)
{
    audacity::Render render;
    render.input = writeInput("in.wav", testSignal(1));
    render.output = folder.getFile().getChildFile("out.wav");

    const juce::String absent = "urn:quillora:test:absent";
    const auto result = applyLv2Effect(folder.getFile(), absent, { render });
    EXPECT_TRUE(result.error.contains("found no LV2 plug-in " + absent)) << result.error;
    EXPECT_FALSE(render.output.exists());
}

TEST_F(AudacityLv2, RendersAudacityCouldNotDoAsAskedAreRefused)
{
    const auto mono = writeInput("mono.wav", testSignal(1));
    const auto otherRate = writeInput("other-rate.wav", testSignal(1), 44100.0);
    const auto out = folder.getFile().getChildFile("out.wav");
    const auto garbage = folder.getFile().getChildFile("garbage.wav");
    garbage.replaceWithText("not a WAV file");

    struct Case
    {
        const char* what;
        std::vector<audacity::Render> renders;
        juce::String error;
    };
    const Case cases[] = {
        { "nothing", {}, "nothing to render" },
        { "missing input", { { {}, folder.getFile().getChildFile("none.wav"), out } }, "cannot read" },
        { "not a WAV", { { {}, garbage, out } }, "cannot read" },
        { "two rates", { { {}, mono, out }, { {}, otherRate, out } }, "different sample rates" },
        { "quote", { { {}, mono, folder.getFile().getChildFile("a\"b.wav") } }, "holds a quote" },
    };
    for (const auto& c : cases)
        EXPECT_TRUE(audacity::checkRenders(c.renders).contains(c.error)) << c.what;
    EXPECT_TRUE(audacity::checkRenders({ { {}, mono, out } }).isEmpty());
}

TEST(AudacityNames, ScriptingIdCapitalisesEachWordOfTheNameAndJoinsThem)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Simple Amplifier", "SimpleAmplifier" },
        { "Example MIDI Gate", "ExampleMidiGate" },
        { "Example Scope (Mono)", "ExampleScope(mono)" },
        { "  Quillora ", "Quillora" },
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(audacity::scriptingId(name), id) << name;
}

TEST(AudacityNames, ParameterKeyReplacesWhatSeparatesParametersWithUnderscores)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Gain", "Gain" },
        { "SC HPF", "SC_HPF" },
        { "In/Out", "In_Out" },
        { "a:b=c\\d", "a_b_c_d" },
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ(audacity::parameterKey(name), key) << name;
}

// Two entries as Audacity 3.2.4 writes them: the second's fields must not be
// read into the first, nor the first's into the second.
TEST(AudacityNames, RegistrationIsReadFromThePluginsOwnEntryOnly)
{
    const juce::TemporaryFile registry;
    registry.getFile().replaceWithText("[pluginregistry/Effect/base64\\:AAAA]\n"
                                       "Path=http://example.org/first\n"
                                       "Symbol=First Effect\n"
                                       "Vendor=n/a\n"
                                       "Valid=0\n"
                                       "[pluginregistry/Effect/base64\\:BBBB]\n"
                                       "Path=http://example.org/second\n"
                                       "Symbol=Second\n"
                                       "Vendor=Orvelle\n"
                                       "Valid=1\n");
    const auto first = audacity::findRegistration(registry.getFile(), "http://example.org/first");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->symbol, "First Effect");
    EXPECT_EQ(first->vendor, "n/a");
    EXPECT_FALSE(first->valid);

    const auto second = audacity::findRegistration(registry.getFile(), "http://example.org/second");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->symbol, "Second");
    EXPECT_TRUE(second->valid);

    EXPECT_FALSE(audacity::findRegistration(registry.getFile(), "http://example.org/sec").has_value());
}

// The group Audacity 3.2.4 itself wrote for eg-amp's settings in pluginsettings.cfg.
TEST(AudacityNames, SettingsGroupIsTheOneAudacityWritesForTheEffect)
{
    EXPECT_EQ(audacity::settingsGroup({ "Simple Amplifier", "n/a", true }),
              "pluginsettings/base64\\:RWZmZWN0X0xWMl9uL2FfU2ltcGxlIEFtcGxpZmllcg\\=\\=");
}

// Quillora's seven parameters are control ports, which Audacity sets from a
// preset; it also shows the "enabled" and "free-wheeling" ports, so a preset
// holds them too. One Audacity applies every case.
TEST_F(Lv2AgainstVst3, AudacityAppliesQuilloraAsTheVst3RendersItWithTheSameSettings)
{
    using Moved = std::vector<std::pair<juce::String, float>>;
    const auto controls = [](const Moved& moved) {
        juce::StringPairArray values;
        values.set("Free Wheeling", "0");
        values.set("Enabled", "1");
        for (const auto& p : expectedParameters)
            values.set(p.name, juce::String(p.defaultValue));
        for (const auto& [name, value] : moved)
            values.set(name, juce::String(value));
        return values;
    };
    Moved everyParameter;
    for (const auto& p : expectedParameters)
        everyParameter.emplace_back(p.name, p.movedValue);

    struct Case
    {
        const char* name;
        juce::StringPairArray controls;
        juce::StringArray vst3Settings;
    };
    const Case cases[] = {
        { "defaults, without a preset", {}, {} },
        { "threshold", controls({ { "Threshold", -20.0f } }), { "--set", "threshold=-20" } },
        { "a choice", controls({ { "Ratio", 2.0f } }), { "--set", "ratio=10:1" } },
        { "every setting", controls(everyParameter), everySettingMoved() },
    };

    std::vector<audacity::Render> renders;
    for (const auto& c : cases)
    {
        audacity::Render render;
        render.controls = c.controls;
        render.input = dir().getChildFile("in.wav");
        render.output = dir().getChildFile("audacity" + juce::String(renders.size()) + ".wav");
        renders.push_back(render);
    }
    const auto result = applyLv2Effect(home.home().getChildFile(".lv2"), quilloraLv2Uri, renders);
    ASSERT_TRUE(result.error.isEmpty()) << result.error << "\n" << result.transcript;
    EXPECT_EQ(result.scriptingId, "Quillora");
    for (size_t i = 0; i < renders.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        expectSameAsTheVst3(renders[i].output.getFileName().toRawUTF8(), cases[i].vst3Settings);
    }
}
} // namespace

// Debian's Audacity 3.2.4 asks suil to embed Quillora's X11 window in its effect dialog, but it
// sets SUIL_MODULE_DIR itself beforehand, to an empty path: suil looks for its X11-in-GTK 3
// module at the root of the file system and Audacity shows its own controls instead. The
// dynamic loader's log (LD_DEBUG=files, in files of its own: Audacity takes over its standard
// error) shows where suil looked. The dialog is opened as a user opens it: Effect menu (Alt+C),
// its last item, the only effect left enabled.
TEST(AudacityWindow, EffectDialogShowsNoWindowAsSuilLooksForItsX11ModuleInAnEmptyFolder)
{
    constexpr int dialogTimeoutMs = 60000;
    Lv2Home home;
    ASSERT_TRUE(home.isReady());
    const juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    audacity::Session session(home.home().getChildFile(".lv2"), quilloraLv2Uri);
    // Without an accessibility bus, GTK's bridge to it leaves dialogs unpainted.
    const auto started = session.startForUser(
        { "NO_AT_BRIDGE=1", "LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + folder.getFile().getChildFile("loader").getFullPathName() });
    ASSERT_TRUE(started.isEmpty()) << started;

    const auto input = folder.getFile().getChildFile("project.wav");
    juce::String error;
    ASSERT_TRUE(writeWav(input, testSignal(2), sampleRate, error)) << error;
    for (const auto& command : { "Import2: Filename=\"" + input.getFullPathName() + "\"", juce::String("SelectAll:") })
        ASSERT_TRUE(session.send(command).value_or("").contains("BatchCommand finished: OK")) << command;

    // A menu that opens after the keys meant for it is closed with Escape and asked again.
    const auto& x = session.desktop();
    bool again = false;
    const auto dialogOpens = [&] {
        juce::StringArray keys { "windowactivate", "--sync", x.shownWindow("^project$") };
        if (std::exchange(again, true))
            keys.addArray({ "key", "Escape" });
        keys.addArray({ "key", "alt+c", "sleep", "1", "key", "End", "Return" });
        return ! x.xdotool(keys).has_value()
               && waitUntil([&] { return x.shownWindow("^Quillora$").isNotEmpty(); }, dialogTimeoutMs / 3);
    };
    ASSERT_TRUE(waitUntil(dialogOpens, dialogTimeoutMs)) << session.output().getLastCharacters(4000);

    // The loader's files, one for each process of Audacity's.
    const auto loaderLog = [&] {
        juce::String text;
        for (const auto& file : folder.getFile().findChildFiles(juce::File::findFiles, false, "loader.*"))
            text << file.loadFileAsString();
        return text;
    };
    const juce::String emptyFolderModule = "file=/libsuil_x11_in_gtk3.so ";
    EXPECT_TRUE(waitUntil([&] { return loaderLog().contains(emptyFolderModule); }, dialogTimeoutMs))
        << "suil looked for its X11 module elsewhere:\n" << [&] {
               juce::StringArray lines, suil;
               lines.addLines(loaderLog());
               for (const auto& line : lines)
                   if (line.containsIgnoreCase("suil"))
                       suil.add(line);
               return suil.joinIntoString("\n");
           }();
    EXPECT_FALSE(editorPosition(x).has_value()) << "the dialog holds Quillora's window";
}
