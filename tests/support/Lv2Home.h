#pragma once

// A private home folder whose ~/.lv2 holds only the freshly built LV2 bundle:
// JUCE's LV2 hosting, lilv's tools, jalv and Audacity all find the plug-in
// there, never a copy installed on the machine. Removed by its destructor.
#include "tests/support/CliFixture.h"
#include "tests/support/ExpectedParameters.h"

#include <juce_core/juce_core.h>

inline constexpr const char* quilloraLv2Uri = "https://orvelle.fr/plugins/quillora";

class Lv2Home
{
public:
    Lv2Home()
    {
        const auto lv2 = folder.getFile().getChildFile(".lv2");
        ready = lv2.createDirectory()
                && juce::File(QUILLORA_LV2_BUNDLE).createSymbolicLink(lv2.getChildFile("Quillora.lv2"), true);
    }

    ~Lv2Home() { folder.getFile().deleteRecursively(); }

    bool isReady() const { return ready; }
    juce::File home() const { return folder.getFile(); }

    // The command run with this home. lilv's search path puts it before the
    // system's folder, where the LV2 specifications (and the plug-in classes)
    // are: lilv keeps the first bundle of a URI it finds.
    juce::StringArray command(const juce::StringArray& command) const
    {
        juce::StringArray withHome { "env", "HOME=" + home().getFullPathName(),
                                     "LV2_PATH=" + home().getChildFile(".lv2").getFullPathName() + ":/usr/lib/lv2" };
        withHome.addArray(command);
        return withHome;
    }

private:
    juce::TemporaryFile folder;
    bool ready = false;
};

// The CLI's settings that move every parameter away from its default.
inline juce::StringArray everySettingMoved()
{
    juce::StringArray arguments;
    for (const auto& p : expectedParameters)
        arguments.addArray({ "--set", p.movedSetting });
    return arguments;
}

// An LV2 host's render held against the VST3's: noise in in.wav, rendered by
// our host through the VST3 into vst3.wav, or with settings on demand.
class Lv2AgainstVst3 : public CliFixture
{
protected:
    Lv2Home home;

    void SetUp() override
    {
        CliFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(home.isReady());
        writeNoise("in.wav", 2, 48000);
        const auto vst3 = quillora({ "render", path("in.wav"), path("vst3.wav") });
        ASSERT_EQ(vst3.exitCode, 0) << vst3.output;
    }

    // The VST3 render is given the same settings as the CLI's "--set" arguments.
    void expectSameAsTheVst3(const char* name, const juce::StringArray& vst3Settings = {})
    {
        const char* vst3 = "vst3.wav";
        if (! vst3Settings.isEmpty())
        {
            vst3 = "vst3-set.wav";
            auto arguments = juce::StringArray { "render", path("in.wav"), path(vst3) };
            arguments.addArray(vst3Settings);
            const auto run = quillora(arguments);
            ASSERT_EQ(run.exitCode, 0) << run.output;
        }
        EXPECT_TRUE(identical(read(name), read(vst3))) << "largest difference " << largestDifference(read(name), read(vst3));
    }
};
