/*
 * Wraps payloads into frames and cuts a received byte stream back into payloads. The header holds
 * the magic number, then the payload size, both little-endian. The reader alternates between
 * header and payload and keeps its place between calls, so a frame may arrive in pieces of
 * whatever size.
 */
#include "reseau/Trames.h"

#include "reseau/Messages.h"

#include <new>

namespace orvelle::reseau
{
juce::MemoryBlock trame(const juce::MemoryBlock& charge)
{
    juce::uint8 entete[tailleEntete];
    const auto taille = static_cast<juce::uint32>(charge.getSize());
    for (int i = 0; i < 4; ++i)
    {
        // Lowest byte first on every machine: a size of 300 is sent as 44, 1, 0, 0.
        entete[i] = static_cast<juce::uint8>(magieOrvelle >> (8 * i));
        entete[4 + i] = static_cast<juce::uint8>(taille >> (8 * i));
    }
    juce::MemoryBlock bloc(entete, sizeof(entete));
    bloc.append(charge.getData(), charge.getSize());
    return bloc;
}

bool LecteurTrames::ouvrirCharge()
{
    if (juce::ByteOrder::littleEndianInt(entete) != magieOrvelle)
        return false;
    const auto taille = juce::ByteOrder::littleEndianInt(entete + 4);
    // Checked before the allocation, since the size comes from the peer.
    if (taille > tailleTrameMax)
        return false;
    try
    {
        charge.setSize(taille, false);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    dansCharge = 0;
    enCharge = true;
    return true;
}

bool LecteurTrames::ajouter(const char* octets, size_t nombre, const std::function<void(juce::MemoryBlock&&)>& recevoir)
{
    while (! casse && nombre > 0)
    {
        if (! enCharge)
        {
            const size_t pris = std::min(nombre, static_cast<size_t>(tailleEntete) - dansEntete);
            std::memcpy(entete + dansEntete, octets, pris);
            dansEntete += pris;
            octets += pris;
            nombre -= pris;
            if (dansEntete < static_cast<size_t>(tailleEntete))
                continue;
            dansEntete = 0;
            casse = ! ouvrirCharge();
        }
        else
        {
            // Takes only what this payload lacks; the remaining bytes begin the next header.
            const size_t pris = std::min(nombre, charge.getSize() - dansCharge);
            charge.copyFrom(octets, static_cast<int>(dansCharge), pris);
            dansCharge += pris;
            octets += pris;
            nombre -= pris;
        }

        // Tested after both branches, so a payload of size 0 ends with its header; it is dropped
        // without calling recevoir.
        if (enCharge && dansCharge == charge.getSize())
        {
            enCharge = false;
            if (! charge.isEmpty())
                recevoir(std::move(charge));
            charge = {};
        }
    }
    return ! casse;
}
} // namespace orvelle::reseau
