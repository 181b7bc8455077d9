#include "plugin/Parametres.h"

juce::String texteDbSigne(float value, int)
{
    constexpr float seuilSigne = 0.04f;
    const juce::String texte(value, 1);
    return value > seuilSigne ? "+" + texte : texte;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    constexpr int versionHint = 1;
    const auto id = [](const char* nom) { return juce::ParameterID { nom, versionHint }; };
    const auto lineaire = [](float debut, float fin, float pas) {
        return juce::NormalisableRange<float> { debut, fin, pas, 1.0f };
    };

    const auto attributsDb = juce::AudioParameterFloatAttributes {}.withLabel("dB").withStringFromValueFunction(texteDbSigne);
    const auto attributsMix = juce::AudioParameterFloatAttributes {}.withLabel("%");

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<juce::AudioParameterFloat>(id("threshold"), "Threshold", lineaire(-30.0f, 6.0f, 0.1f), -10.0f, attributsDb),
               std::make_unique<juce::AudioParameterChoice>(id("ratio"), "Ratio", juce::StringArray { "2:1", "4:1", "10:1" }, 1),
               std::make_unique<juce::AudioParameterChoice>(id("attack"), "Attack",
                                                            juce::StringArray { "0.1 ms", "0.3 ms", "1 ms", "3 ms", "10 ms", "30 ms" }, 4),
               std::make_unique<juce::AudioParameterChoice>(id("release"), "Release",
                                                            juce::StringArray { "0.1 s", "0.3 s", "0.6 s", "1.2 s", "Auto" }, 4),
               std::make_unique<juce::AudioParameterFloat>(id("makeUp"), "Make-Up", lineaire(0.0f, 20.0f, 0.1f), 0.0f, attributsDb),
               std::make_unique<juce::AudioParameterFloat>(id("mix"), "Mix", lineaire(0.0f, 100.0f, 1.0f), 100.0f, attributsMix),
               std::make_unique<juce::AudioParameterChoice>(id("scHpf"), "SC HPF",
                                                            juce::StringArray { "Off", "60 Hz", "90 Hz", "150 Hz" }, 0));
    return layout;
}
