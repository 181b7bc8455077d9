#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A deterministic stereo mix of drums, bass and pad, synthesised so that the
// demo needs no recording.
juce::AudioBuffer<float> makeDemoMix(double sampleRate, double seconds);
