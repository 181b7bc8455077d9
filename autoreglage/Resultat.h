#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace orvelle::autoreglage
{
// What an analysis returns: the plain values to set (choice parameters take
// their index), in the order of application, and the report; or an error.
struct Resultat
{
    std::vector<std::pair<juce::String, float>> valeurs;
    juce::String message;
    juce::String erreur; // not empty: the run failed, whatever valeurs holds
};
} // namespace orvelle::autoreglage
