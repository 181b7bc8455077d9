#pragma once

#include "autoreglage/Resultat.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace orvelle::autoreglage
{
// Chooses a profile from the track name, searches the threshold at which the
// compressor, run offline on the recording, reaches the profile's average
// reduction on the loud passages, and writes the one-line report.
Resultat analyser(const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& nomPiste);

// Per-block loudness of the recording: which blocks are loud enough to count.
struct Niveaux
{
    int longueurBloc = 0;
    std::vector<double> niveauxDb;
    std::vector<bool> actifs;
};

Niveaux mesurerNiveaux(const juce::AudioBuffer<float>& audio, int canaux, double sampleRate);

// The average gain reduction of the compressor over the active blocks for a
// threshold, after a warm-up pass.
double reductionMoyenne(const juce::AudioBuffer<float>& audio, int canaux, double sampleRate, const Niveaux& niveaux,
                        bool batterie, double threshold);

// The threshold search over G(threshold) for a target reduction: the ends of
// the range first, then exactly 12 rounds of bisection rounded to 0.1 dB.
double chercherSeuil(const std::function<double(double)>& g, double cible);

// The report for a track name, the threshold found and the reduction achieved.
juce::String composerMessage(const juce::String& nomPiste, double seuil, double reduction);

// The make-up that restores what the compression took, in 0.5 dB steps.
double makeUpPour(double reduction);

// The threshold as the report prints it: one decimal, a comma, U+2212 for minus.
juce::String texteSeuil(double threshold);
} // namespace orvelle::autoreglage
