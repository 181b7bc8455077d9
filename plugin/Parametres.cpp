#include "plugin/Parametres.h"

#include "dsp/TableParametres.h"

juce::String texteDbSigne(float value, int)
{
    constexpr float seuilSigne = 0.04f;
    const juce::String texte(value, 1);
    return value > seuilSigne ? "+" + texte : texte;
}

namespace
{
constexpr int versionHint = 1;

std::unique_ptr<juce::RangedAudioParameter> creerChoix(const parametres::Parametre& p)
{
    juce::StringArray etiquettes;
    for (int i = 0; i < p.nombreChoix; ++i)
        etiquettes.add(p.option(i).etiquette);
    return std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { p.id, versionHint }, p.nom, etiquettes,
                                                        static_cast<int>(p.defaut));
}

// The decibel parameters share one attributes value; the others carry their
// label and JUCE's own text.
std::unique_ptr<juce::RangedAudioParameter> creerContinu(const parametres::Parametre& p,
                                                         const juce::AudioParameterFloatAttributes& attributsDb)
{
    const auto attributs = p.ecriture == parametres::Ecriture::decibels
                               ? attributsDb
                               : juce::AudioParameterFloatAttributes {}.withLabel(p.unite);
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { p.id, versionHint }, p.nom,
                                                       juce::NormalisableRange<float> { p.debut, p.fin, p.pas, 1.0f },
                                                       p.defaut, attributs);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    const auto attributsDb = juce::AudioParameterFloatAttributes {}.withLabel("dB").withStringFromValueFunction(texteDbSigne);
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& p : parametres::table)
        layout.add(p.estChoix() ? creerChoix(p) : creerContinu(p, attributsDb));
    return layout;
}
