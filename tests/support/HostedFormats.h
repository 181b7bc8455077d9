#pragma once

// The plug-in's formats as `quillora` hosts them, for tests that hold both to
// the same rules: the VST3 beside the executable, and the LV2 (found in a
// private home) when this build makes one.
#include "tests/support/CliFixture.h"
#ifdef QUILLORA_LV2_BUNDLE
#include "tests/support/Lv2Home.h"
#endif

struct HostedFormat
{
    const char* name;
    bool isLv2;
    bool hearsTrackNames; // LV2 gives a plug-in no track name
    // An LV2 host owns its control ports: only the plug-in's window tells it a value set elsewhere.
    bool hostHearsChangesWithoutWindow;
};

inline const std::vector<HostedFormat>& hostedFormats()
{
    static const std::vector<HostedFormat> formats {
        { "Vst3", false, true, true },
#ifdef QUILLORA_LV2_BUNDLE
        { "Lv2", true, false, false },
#endif
    };
    return formats;
}

inline void PrintTo(const HostedFormat& format, std::ostream* out) { *out << format.name; }

inline std::string hostedFormatName(const testing::TestParamInfo<HostedFormat>& tested) { return tested.param.name; }

// Builds `quillora` command lines that load one format's plug-in.
class FormatHost
{
public:
    explicit FormatHost(const HostedFormat& f) : format(f) {}

    bool isReady() const
    {
#ifdef QUILLORA_LV2_BUNDLE
        return ! format.isLv2 || lv2Home.isReady();
#else
        return true;
#endif
    }

    juce::StringArray command(juce::StringArray arguments) const
    {
#ifdef QUILLORA_LV2_BUNDLE
        if (format.isLv2)
        {
            arguments.addArray({ "--plugin", juce::String("lv2:") + quilloraLv2Uri });
            return lv2Home.command(cliCommand(arguments));
        }
#endif
        return cliCommand(arguments);
    }

private:
    const HostedFormat format;
#ifdef QUILLORA_LV2_BUNDLE
    Lv2Home lv2Home;
#endif
};
