#pragma once

#include "autoreglage/AccesParametres.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The one way the plug-in moves its own parameters: the link's "regler" and
// the Auto setting. Every setting is one complete host gesture (begin, set,
// end) on the message thread, so the host records it as an edit. A NaN carries
// no value and changes nothing, like a setting for an unknown parameter;
// anything else, infinities included, is clamped into the range. The window's
// controls move their parameters through JUCE's slider attachments instead,
// whose drags span many settings within one gesture.
// The plain value of a parameter: its normalised value, limited to 0..1,
// through its range and snapped to its step.
float valeurPlaine(const juce::RangedAudioParameter& parametre);
// The same for a normalised value already read from it.
float valeurPlaine(const juce::RangedAudioParameter& parametre, float normalise);

class GestesParametres : public orvelle::autoreglage::AccesParametres
{
public:
    explicit GestesParametres(juce::AudioProcessorValueTreeState& a) : arbre(a) {}

    std::optional<float> lire(const juce::String& id) const override;
    void regler(const juce::String& id, float brut) override;
    // A normalised value, 0 to 1.
    void reglerNormalise(const juce::String& id, float valeur);

private:
    static void geste(juce::RangedAudioParameter& parametre, float normalise);

    juce::AudioProcessorValueTreeState& arbre;
};
