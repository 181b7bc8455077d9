#pragma once

#include "autoreglage/AccesParametres.h"
#include "autoreglage/Resultat.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace orvelle::autoreglage
{
// The Auto setting of one plug-in instance: listens to six seconds of input,
// analyses a private copy on a worker thread, applies the result as host
// gestures and keeps the replaced values for one undo. Its state machine runs
// on the message thread; the audio thread only feeds it samples.
class Auto : public juce::Timer
{
public:
    enum Etat
    {
        repos = 0,
        ecoute = 1,
        calcul = 2,
        applique = 3,
        echec = 4
    };

    using Analyse = std::function<Resultat(const juce::AudioBuffer<float>&, double)>;

    Auto() = default;
    ~Auto() override;
    void timerCallback() override;

    void setAnalyse(Analyse fn) { analyse = std::move(fn); }
    void preparer(double sampleRate, int numInputChannels);
    void capturer(const juce::AudioBuffer<float>& block); // audio thread
    void setParametres(AccesParametres* acces) { parametres = acces; }
    void demarrer();
    void arreter();
    void remettre();

    // A click on the Auto button: starts a run, stops listening, or undoes,
    // by the state; while computing a click does nothing.
    void cliquer(AccesParametres* acces);

    Etat getEtat() const { return static_cast<Etat>(etat.load()); }
    int getEcrits() const { return ecrits.load(std::memory_order_acquire); }
    int getLongueurCapture() const { return capture.getNumSamples(); }
    juce::String getMessage() const;

    // The recording itself, for a caller that analyses it outside a run.
    // Message thread, while not listening.
    const juce::AudioBuffer<float>& getCapture() const { return capture; }

    // The fewest recorded samples that an analysis is given: two seconds.
    static int echantillonsMinimum(double sampleRate);

    // The millisecond clock of the 25-second limit; the high-resolution
    // counter unless a test drives time itself.
    void setHorloge(std::function<double()> fn) { horloge = std::move(fn); }

private:
    void echouer(const juce::String& texte);
    void fixerMessage(const juce::String& texte);
    void appliquer(const std::vector<std::pair<juce::String, float>>& liste);
    void finirEcoute();
    void finirCalcul();
    void allouerEnregistrement(int canaux, int longueur);
    static void travailler(Auto* self, double sampleRate);

    Analyse analyse;
    mutable std::mutex verrou;
    juce::AudioBuffer<float> capture;
    juce::AudioBuffer<float> copieAnalyse;
    double frequence = 0.0;
    double debutMs = 0.0;
    std::atomic<int> ecrits { 0 };
    std::atomic<bool> enCapture { false };
    std::atomic<bool> resultatPret { false };
    std::atomic<int> etat { repos };
    AccesParametres* parametres = nullptr;
    std::thread travail;
    Resultat resultat;
    std::vector<std::pair<juce::String, float>> avant;
    juce::String message;
    std::function<double()> horloge = [] { return juce::Time::getMillisecondCounterHiRes(); };

    JUCE_DECLARE_NON_COPYABLE(Auto)
};
} // namespace orvelle::autoreglage
