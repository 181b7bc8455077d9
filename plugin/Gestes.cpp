/*
 * Reads and writes the tree's parameters by ID, in plain or normalised form. Both setters bound
 * the incoming number first, then hand a normalised value to geste, which alone here talks to the
 * host.
 */
#include "plugin/Gestes.h"

namespace
{
std::optional<float> valeurBornee(float valeur, float bas, float haut)
{
    // std::clamp would return a NaN unchanged, since comparisons with it are false, so it is
    // caught first. Infinities come out as one of the bounds.
    if (std::isnan(valeur))
        return std::nullopt;
    return std::clamp(valeur, bas, haut);
}
} // namespace

float valeurPlaine(const juce::RangedAudioParameter& parametre) { return valeurPlaine(parametre, parametre.getValue()); }

float valeurPlaine(const juce::RangedAudioParameter& parametre, float normalise)
{
    const auto& plage = parametre.getNormalisableRange();
    return plage.snapToLegalValue(plage.convertFrom0to1(juce::jlimit(0.0f, 1.0f, normalise)));
}

std::optional<float> GestesParametres::lire(const juce::String& id) const
{
    const auto* parametre = arbre.getParameter(id);
    if (parametre == nullptr)
        return std::nullopt;
    return valeurPlaine(*parametre);
}

void GestesParametres::regler(const juce::String& id, float brut)
{
    auto* parametre = arbre.getParameter(id);
    if (parametre == nullptr)
        return;
    const auto& plage = parametre->getNormalisableRange();
    // Clamped and snapped in plain units before normalising, so the host receives a legal step.
    // reglerNormalise passes its value on unsnapped.
    if (const auto borne = valeurBornee(brut, plage.start, plage.end))
        geste(*parametre, plage.convertTo0to1(plage.snapToLegalValue(*borne)));
}

void GestesParametres::reglerNormalise(const juce::String& id, float valeur)
{
    auto* parametre = arbre.getParameter(id);
    if (parametre == nullptr)
        return;
    if (const auto borne = valeurBornee(valeur, 0.0f, 1.0f))
        geste(*parametre, *borne);
}

void GestesParametres::geste(juce::RangedAudioParameter& parametre, float normalise)
{
    parametre.beginChangeGesture();
    parametre.setValueNotifyingHost(normalise);
    parametre.endChangeGesture();
}
