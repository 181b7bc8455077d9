#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Value-to-text of the decibel parameters: one decimal, "+" above 0.04.
juce::String texteDbSigne(float value, int maximumStringLength);

// The seven parameters of the shared table, in its order, which is the host's.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The help of the parameter with this ID, in French: the window's tooltip on
// its knob, and the comment of its LV2 port that hosts show; empty for an
// unknown ID.
juce::String infobulle(const juce::String& id);
