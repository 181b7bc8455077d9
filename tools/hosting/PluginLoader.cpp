/*
 * Finds a plug-in on disk or by LV2 URI and creates an instance of it through JUCE's format
 * manager. The constructor registers the two formats that load later picks from by name. load then
 * goes from the prefix to the format, from the format to the plug-in descriptions, and from the
 * first description to the instance. Each failing step returns null with a message in error.
 */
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
    // The DLL carries the bundle's own name: "A.vst3" holds "Contents/x86_64-win/A.vst3". Any
    // other path is passed on unchanged.
    const auto dll = bundle.getChildFile("Contents").getChildFile("x86_64-win").getChildFile(bundle.getFileName());
    if (bundle.isDirectory() && dll.existsAsFile())
        return dll.getFullPathName();
#endif
    return path;
}

// The folders where the plug-in is installed, in the order a VST3 host
// scans them: the user's own, then the system's.
juce::Array<juce::File> installFolders()
{
    juce::Array<juce::File> folders { juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".vst3") };
#if JUCE_WINDOWS
    constexpr const char* commonFilesFallback = "C:\\Program Files\\Common Files";
    folders.add(juce::File(juce::SystemStats::getEnvironmentVariable("CommonProgramFiles", commonFilesFallback)).getChildFile("VST3"));
#else
    folders.add(juce::File("/usr/local/lib/vst3"));
    folders.add(juce::File("/usr/lib/vst3"));
#endif
    return folders;
}
} // namespace

PluginLoader::PluginLoader()
{
    // The manager takes ownership of both formats and deletes them.
    formats.addFormat(new juce::VST3PluginFormat());
    formats.addFormat(new juce::LV2PluginFormat());
}

juce::String PluginLoader::defaultPluginPath()
{
    const auto beside = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile(bundleName);
    // A VST3 bundle is a folder, so a plain file of that name does not count.
    if (beside.isDirectory())
        return beside.getFullPathName();
    const auto folders = installFolders();
    for (const auto& folder : folders)
        if (folder.getChildFile(bundleName).isDirectory())
            return folder.getChildFile(bundleName).getFullPathName();
    // Nothing installed: the error then names the user's own folder.
    return folders.getFirst().getChildFile(bundleName).getFullPathName();
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::load(const juce::String& pluginSpec, double sampleRate,
                                                              int blockSize, juce::String& error)
{
    const bool isLv2 = pluginSpec.startsWith(lv2Prefix);
    const auto identifier = isLv2 ? pluginSpec.fromFirstOccurrenceOf(lv2Prefix, false, false) : pluginSpec;
    const auto formatName = isLv2 ? juce::String("LV2") : juce::String("VST3");

    juce::AudioPluginFormat* format = nullptr;
    // Both names belong to formats added in the constructor, so the search finds one.
    for (auto* f : formats.getFormats())
        if (f->getName() == formatName)
            format = f;

    // An LV2 identifier is a URI, not a path, so only a VST3 path can be tested for existence.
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
    // A file may describe several plug-ins; the first one is used. The caller owns the instance,
    // which is null on failure, with JUCE's reason added to error if it gave one.
    auto instance = formats.createPluginInstance(*found.getFirst(), sampleRate, blockSize, reason);
    if (instance == nullptr)
        error = "cannot create the plug-in " + identifier + (reason.isNotEmpty() ? ": " + reason : juce::String());
    return instance;
}
