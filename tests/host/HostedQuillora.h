#pragma once

#include "tools/hosting/ParameterText.h"
#include "tools/hosting/PluginLoader.h"

#include <gtest/gtest.h>

namespace hosted
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// The built bundle, loaded through JUCE's VST3 hosting as a DAW loads it.
inline std::unique_ptr<juce::AudioPluginInstance> loadQuillora()
{
    PluginLoader loader;
    juce::String error;
    auto plugin = loader.load(QUILLORA_TEST_BUNDLE, rate, blockSize, error);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

// Sets a parameter from the CLI's "name=text" form.
inline void set(juce::AudioPluginInstance& plugin, const char* assignment)
{
    juce::String error;
    const auto setting = parseParameterSetting(plugin, assignment, error);
    ASSERT_TRUE(setting.has_value()) << error;
    setting->parameter->setValue(setting->value);
}
} // namespace hosted
