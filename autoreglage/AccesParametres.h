#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace orvelle::autoreglage
{
// What the Auto setting needs of the plug-in's parameters: read one plain
// value (a choice's index) and set one as the host expects an edit. Message
// thread only.
class AccesParametres
{
public:
    virtual ~AccesParametres() = default;

    // The parameter's plain value; nothing for an unknown ID.
    virtual std::optional<float> lire(const juce::String& id) const = 0;

    // Sets a plain value, clamped into the parameter's range and snapped to
    // its step, as one host gesture; a NaN or an unknown ID changes nothing.
    virtual void regler(const juce::String& id, float brut) = 0;
};
} // namespace orvelle::autoreglage
