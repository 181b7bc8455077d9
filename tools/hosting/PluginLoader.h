#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads a plug-in the way a DAW does, through JUCE's format hosting: a VST3
// bundle path, or "lv2:URI" for an installed LV2 plug-in.
class PluginLoader
{
public:
    PluginLoader();

    std::unique_ptr<juce::AudioPluginInstance> load(const juce::String& pluginSpec, double sampleRate,
                                                    int blockSize, juce::String& error);

    // The bundle built beside the running executable, else the first installed
    // copy: the user's VST3 folder, then the system's.
    static juce::String defaultPluginPath();

private:
    juce::AudioPluginFormatManager formats;
};
