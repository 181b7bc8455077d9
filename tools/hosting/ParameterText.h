#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// The parameter's ID as the host sees it (its index when it has none).
juce::String hostParameterId(juce::AudioProcessorParameter& parameter);

// The VST3 parameter ID that JUCE's wrapper derives from a string ID.
juce::String juceVst3ParameterId(const juce::String& id);

// Finds a hosted parameter by the plug-in's own ID ("threshold"), the ID the
// host sees, or its name ("Make-Up"), all case-insensitive.
juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& plugin, const juce::String& idOrName);

// Converts a text such as "-20", "10:1" or "90 Hz" to the parameter's
// normalised value through the parameter's own parsing; on a text the
// parameter cannot represent, returns nothing and explains why in error.
std::optional<float> parseParameterValue(const juce::AudioProcessorParameter& parameter, const juce::String& text,
                                         juce::String& error);

// A parsed "ID=VALUE" assignment.
struct ParameterSetting
{
    juce::AudioProcessorParameter* parameter = nullptr;
    float value = 0.0f;
};

std::optional<ParameterSetting> parseParameterSetting(juce::AudioProcessor& plugin, const juce::String& assignment,
                                                      juce::String& error);
