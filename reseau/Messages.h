#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

namespace orvelle::reseau
{
// Every frame of the link starts with this number, in both directions.
constexpr juce::uint32 magieOrvelle = 0x4F525645;

// A JSON object whose properties keep the order of the list.
juce::var objet(std::initializer_list<std::pair<const char*, juce::var>> proprietes);

// The payload of a frame: single-line JSON text as UTF-8, without a terminating zero.
juce::MemoryBlock versBloc(const juce::var& message);

// The value a payload holds; void when it is not valid UTF-8 or not valid
// JSON, nests deeper than 32 arrays and objects, or holds a number beyond
// what juce::JSON::parse reads safely (an integer part above 18 digits, an
// exponent above 9).
juce::var lireBloc(const juce::MemoryBlock& bloc);

// The single-line JSON text of a value, as sent: JUCE's layout, numbers with
// at most 15 decimals.
juce::String texteJson(const juce::var& valeur);

// The "type" of a message; empty for a missing property or a non-object.
juce::String typeDe(const juce::var& message);
} // namespace orvelle::reseau
