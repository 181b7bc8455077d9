#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace orvelle::reseau
{
// Far above the largest message of the link (a parameter state is a few KiB);
// a header announcing more ends the connection instead of an allocation.
constexpr juce::uint32 tailleTrameMax = 1u << 20;
constexpr int tailleEntete = 8;

// One frame as it goes on the wire: magic number, little-endian length, payload.
juce::MemoryBlock trame(const juce::MemoryBlock& charge);

// Cuts a received byte stream into frame payloads, whatever pieces it arrives in.
class LecteurTrames
{
public:
    // Hands each complete payload to recevoir. False once the stream is broken
    // (another magic number, a length above tailleTrameMax, no memory for the
    // payload): nothing more can be read from it and the connection must close.
    // Empty payloads are skipped, as JUCE's own reader does.
    bool ajouter(const char* octets, size_t nombre, const std::function<void(juce::MemoryBlock&&)>& recevoir);

private:
    bool ouvrirCharge();

    juce::uint8 entete[tailleEntete] {};
    size_t dansEntete = 0;
    juce::MemoryBlock charge;
    size_t dansCharge = 0;
    bool enCharge = false;
    bool casse = false;
};
} // namespace orvelle::reseau
