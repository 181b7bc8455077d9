#include "tools/hosting/PluginLoader.h"

namespace
{
constexpr const char* lv2Prefix = "lv2:";
constexpr const char* bundleName = "Quillora.vst3";

// JUCE's VST3 hosting on Windows loads the DLL inside a bundle, not the
// bundle folder itself.
juce::String loadableFile(const juce::String& path)
{
#if JUCE_WINDOWS
    const juce::File bundle(path);
    const auto dll = bundle.getChildFile("Contents").getChildFile("x86_64-win").getChildFile(bundle.getFileName());
    if (bundle.isDirectory() && dll.existsAsFile())
        return dll.getFullPathName();
#endif
    return path;
}
} // namespace

PluginLoader::PluginLoader()
{
    formats.addFormat(new juce::VST3PluginFormat());
    formats.addFormat(new juce::LV2PluginFormat());
}

juce::String PluginLoader::defaultPluginPath()
{
    const auto beside = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile(bundleName);
    if (beside.isDirectory())
        return beside.getFullPathName();
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
        .getChildFile(".vst3")
        .getChildFile(bundleName)
        .getFullPathName();
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::load(const juce::String& pluginSpec, double sampleRate,
                                                              int blockSize, juce::String& error)
{
    const bool isLv2 = pluginSpec.startsWith(lv2Prefix);
    const auto identifier = isLv2 ? pluginSpec.fromFirstOccurrenceOf(lv2Prefix, false, false) : pluginSpec;
    const auto formatName = isLv2 ? juce::String("LV2") : juce::String("VST3");

    juce::AudioPluginFormat* format = nullptr;
    for (auto* f : formats.getFormats())
        if (f->getName() == formatName)
            format = f;

    if (! isLv2 && ! juce::File(identifier).exists())
    {
        error = "no plug-in at " + identifier;
        return nullptr;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile(found, isLv2 ? identifier : loadableFile(identifier));
    if (found.isEmpty())
    {
        error = "cannot load a " + formatName + " plug-in from " + identifier;
        return nullptr;
    }

    juce::String reason;
    auto instance = formats.createPluginInstance(*found.getFirst(), sampleRate, blockSize, reason);
    if (instance == nullptr)
        error = "cannot create the plug-in " + identifier + (reason.isNotEmpty() ? ": " + reason : juce::String());
    return instance;
}
