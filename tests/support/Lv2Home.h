#pragma once

// A private home folder whose ~/.lv2 holds only the freshly built LV2 bundle:
// JUCE's LV2 hosting, lilv's tools, jalv and Audacity all find the plug-in
// there, never a copy installed on the machine. Removed by its destructor.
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
