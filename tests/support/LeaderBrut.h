#pragma once

#include "reseau/Messages.h"
#include "reseau/Prise.h"
#include "tests/support/Attente.h"

#include <juce_events/juce_events.h>

#include <memory>

// A leader reduced to its listening socket, so that a test can play a peer
// that misbehaves: it reads, writes or ignores the member's bytes at will.
// Every wait is bounded and runs the message loop meanwhile.
class LeaderBrut
{
public:
    explicit LeaderBrut(int port) { ecoute.createListener(port, "127.0.0.1"); }

    // The next member that connects, or null when none came in time.
    std::unique_ptr<juce::StreamingSocket> accepter(int delaiMs)
    {
        if (! attendreQue([&] { return ecoute.waitUntilReady(true, 0) == 1; }, delaiMs))
            return nullptr;
        return std::unique_ptr<juce::StreamingSocket>(ecoute.waitForNextConnection());
    }

    juce::StreamingSocket ecoute;
};

// Reads exactly taille bytes within the time; false when they did not all come.
inline bool lireOctets(juce::StreamingSocket& socket, void* destination, int taille, int delaiMs)
{
    int lus = 0;
    const bool complet = attendreQue(
        [&] {
            if (socket.waitUntilReady(true, 0) != 1)
                return false;
            const int recus = socket.read(static_cast<char*>(destination) + lus, taille - lus, false);
            lus += recus > 0 ? recus : 0;
            return recus <= 0 || lus == taille;
        },
        delaiMs);
    return complet && lus == taille;
}

// The next message a member sends; void when none came in time.
inline juce::var lireMessage(juce::StreamingSocket& socket, int delaiMs)
{
    juce::uint8 entete[8];
    if (! lireOctets(socket, entete, 8, delaiMs))
        return {};
    juce::MemoryBlock charge(juce::ByteOrder::littleEndianInt(entete + 4));
    if (! lireOctets(socket, charge.getData(), static_cast<int>(charge.getSize()), delaiMs))
        return {};
    return orvelle::reseau::lireBloc(charge);
}

// A frame header with any magic number and length, little-endian as on the wire.
inline juce::MemoryBlock enteteBrut(juce::uint32 magie, juce::uint32 longueur)
{
    juce::MemoryBlock bloc;
    for (auto mot : { magie, longueur })
        for (int i = 0; i < 4; ++i)
        {
            const auto octet = static_cast<char>((mot >> (8 * i)) & 0xff);
            bloc.append(&octet, 1);
        }
    return bloc;
}

// Writes the whole block within the time, with the link's own write, which
// never raises SIGPIPE when the other end has gone.
inline bool ecrireBloc(juce::StreamingSocket& socket, const juce::MemoryBlock& bloc, int delaiMs = 5000)
{
    const int handle = socket.getRawSocketHandle();
    if (! orvelle::reseau::prise::preparer(handle))
        return false;
    int ecrits = 0;
    const int taille = static_cast<int>(bloc.getSize());
    attendreQue(
        [&] {
            const int faits = orvelle::reseau::prise::ecrire(handle, static_cast<const char*>(bloc.getData()) + ecrits, taille - ecrits);
            ecrits += faits > 0 ? faits : 0;
            return ecrits == taille || faits == -1;
        },
        delaiMs);
    return ecrits == taille;
}
