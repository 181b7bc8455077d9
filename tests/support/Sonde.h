#pragma once

#include "reseau/Messages.h"

#include <juce_events/juce_events.h>

// A peer made of JUCE's own interprocess connection only, as a program built
// on JUCE would be: it records what it receives and sends raw texts.
class Sonde : public juce::InterprocessConnection
{
public:
    Sonde() : InterprocessConnection(true, orvelle::reseau::magieOrvelle) {}
    ~Sonde() override { disconnect(); }

    void connectionMade() override {}
    void connectionLost() override {}
    void messageReceived(const juce::MemoryBlock& bloc) override { recus.add(orvelle::reseau::lireBloc(bloc)); }

    void envoyerTexte(const juce::String& texte) { sendMessage(juce::MemoryBlock(texte.toRawUTF8(), texte.getNumBytesAsUTF8())); }

    juce::Array<juce::var> recus;
};
