#pragma once

#include "plugin/QuilloraProcessor.h"
#include "tests/support/Noise.h"
#include "tests/support/SetParameter.h"

// Loud noise through a prepared processor with its threshold at −30 dB, long
// enough for the engine to publish a steady gain reduction; returns it in dB.
inline float compresserDuBruit(QuilloraProcessor& processeur)
{
    constexpr int blocs = 40;
    setParameter(processeur, "threshold", -30.0f);
    auto bloc = noiseBuffer(2, 512, 3);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocs; ++i)
    {
        auto copie = bloc;
        processeur.processBlock(copie, midi);
    }
    return processeur.compresseur.getReductionDb();
}
