#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// A fresh plug-in instance and its window, made from the plug-in's code without
// a host; the window goes before its processor.
struct FenetreSeule
{
    FenetreSeule();

    std::unique_ptr<juce::AudioProcessor> processeur;
    std::unique_ptr<juce::AudioProcessorEditor> editeur;
};

// The window of a fresh plug-in instance painted into an image, without a
// display: in the given theme (dark when true; the system's when none) and at
// a display scale.
juce::Image instantaneFenetre(std::optional<bool> sombre, float echelle);
