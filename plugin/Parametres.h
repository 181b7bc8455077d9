#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace parametres
{
// Host order of the parameters; also the order of the raw values read per block.
inline constexpr std::array<const char*, 7> ids { "threshold", "ratio", "attack", "release",
                                                  "makeUp", "mix", "scHpf" };

// Physical values behind the choice indexes.
inline constexpr std::array<float, 3> ratios { 2.0f, 4.0f, 10.0f };
inline constexpr std::array<float, 6> attaquesMs { 0.1f, 0.3f, 1.0f, 3.0f, 10.0f, 30.0f };
inline constexpr std::array<float, 5> relachesS { 0.1f, 0.3f, 0.6f, 1.2f, 0.0f }; // last: Auto
inline constexpr std::array<float, 4> filtresHz { 0.0f, 60.0f, 90.0f, 150.0f };   // first: off
} // namespace parametres

// Value-to-text of the decibel parameters: one decimal, "+" above 0.04.
juce::String texteDbSigne(float value, int maximumStringLength);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
