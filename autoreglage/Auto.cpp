/*
 * Records the input, has it analysed on a worker thread and applies the outcome. The audio thread
 * appends samples while enCapture is set; a 100 ms timer sees when there are enough, copies them,
 * starts the worker and later collects its result. Atomics hand the data over between threads: the
 * samples through ecrits, the result through resultatPret. A run needs preparer and an analysis
 * function first; otherwise it ends in the failed state, from which a click tries again.
 */
#include "autoreglage/Auto.h"

#include "autoreglage/Texte.h"
#include "dsp/Compresseur.h"

#include <cmath>

namespace orvelle::autoreglage
{
namespace
{
constexpr double secondesEnregistrees = 6.0;
constexpr double secondesMinimum = 2.0;
constexpr double attenteMaxMs = 25000.0;
constexpr int periodeMs = 100;
// A linear peak, equal to -60 dB relative to full scale.
constexpr float seuilSilence = 0.001f;
constexpr double ecartFrequence = 0.5;
// Twice the highest rate hosts offer: six seconds of stereo stay under 80 MB.
// Above it the Auto setting cannot record, while the audio still flows.
constexpr double frequenceMaxEnregistrement = 2.0 * 768000.0;

juce::String pasPret() { return utf8("le plugin n'est pas encore pr\xc3\xaat : relance la lecture"); }
juce::String calculEchoue() { return utf8("le calcul a \xc3\xa9" "chou\xc3\xa9"); }
} // namespace

int Auto::echantillonsMinimum(double sampleRate) { return static_cast<int>(sampleRate * secondesMinimum); }

// The worker uses this object's members, so it must finish before they go; destroying a joinable
// std::thread would also end the process.
Auto::~Auto()
{
    stopTimer();
    if (travail.joinable())
        travail.join();
}

void Auto::preparer(double sampleRate, int numInputChannels)
{
    sampleRate = Compresseur::frequenceUtilisable(sampleRate); // the engine's rate
    const int canaux = juce::jlimit(1, 2, numInputChannels);
    const std::lock_guard<std::mutex> garde(verrou);
    const bool enregistrable = sampleRate <= frequenceMaxEnregistrement;
    const int longueur = enregistrable ? static_cast<int>(std::ceil(sampleRate * secondesEnregistrees)) : 0;
    const bool autreFormat = canaux != capture.getNumChannels() || longueur != capture.getNumSamples();
    // A repeated call with the same format changes nothing, so a recording in progress goes on.
    if (std::fabs(sampleRate - frequence) <= ecartFrequence && ! autreFormat)
        return;
    // Lowered before the buffer and the count change, because capturer uses both while the flag is
    // up.
    enCapture = false;
    if (autreFormat)
        allouerEnregistrement(enregistrable ? canaux : 0, longueur);
    frequence = sampleRate;
    ecrits = 0;
}

// The old recording goes first, so the two never hold memory together; a
// failed allocation leaves no recording rather than reaching the host.
void Auto::allouerEnregistrement(int canaux, int longueur)
{
    capture = juce::AudioBuffer<float>();
    try
    {
        capture.setSize(canaux, longueur);
    }
    catch (const std::bad_alloc&)
    {
        capture = juce::AudioBuffer<float>();
    }
}

void Auto::capturer(const juce::AudioBuffer<float>& block)
{
    if (! enCapture.load(std::memory_order_acquire))
        return;
    const int d = block.getNumSamples();
    const int deja = ecrits.load(std::memory_order_relaxed);
    const int place = capture.getNumSamples() - deja;
    if (d < 1 || place < 1 || block.getNumChannels() < 1)
        return;

    float crete = 0.0f;
    // The peak covers all channels of the block, so sound in one of them is enough to record it.
    for (int c = 0; c < block.getNumChannels(); ++c)
        crete = std::max(crete, block.getMagnitude(c, 0, d));
    if (crete < seuilSilence) // silent blocks are not recorded: six seconds of sound
        return;

    // The last block is cut to the room left: with 100 samples free, a block of 512 gives 100.
    const int n = std::min(place, d);
    // If the block has fewer channels than the recording, its last channel fills the rest.
    for (int c = 0; c < capture.getNumChannels(); ++c)
        juce::FloatVectorOperations::copy(capture.getWritePointer(c, deja),
                                          block.getReadPointer(std::min(c, block.getNumChannels() - 1)), n);
    // Published after the copy: a thread that reads this count with acquire also sees the samples
    // it covers.
    ecrits.store(deja + n, std::memory_order_release);
    if (deja + n >= capture.getNumSamples())
        enCapture = false;
}

void Auto::demarrer()
{
    // A rate of 0 means preparer has not set one yet.
    if (frequence == 0.0 || ! analyse)
    {
        echouer(pasPret());
        return;
    }
    // The recording is empty when the rate is above the limit or when its allocation failed.
    if (getLongueurCapture() == 0)
    {
        echouer(utf8("je ne peux pas enregistrer \xc3\xa0 cette fr\xc3\xa9quence d'\xc3\xa9" "chantillonnage"));
        return;
    }
    ecrits = 0;
    fixerMessage({});
    debutMs = horloge();
    etat = ecoute;
    // Raised after the count is reset, since the audio thread may start writing at once.
    enCapture = true;
    startTimer(periodeMs);
}

void Auto::arreter()
{
    enCapture = false;
    etat = repos;
    stopTimer();
    fixerMessage(utf8("Auto arr\xc3\xaat\xc3\xa9."));
}

// Writes back the values saved by finirCalcul and returns to rest, so the next click starts a new
// run.
void Auto::remettre()
{
    appliquer(avant);
    avant.clear();
    etat = repos;
    fixerMessage(utf8("R\xc3\xa9glages d'avant l'Auto remis."));
}

void Auto::cliquer(AccesParametres* acces)
{
    setParametres(acces);
    switch (getEtat())
    {
        case repos:
        case echec: demarrer(); break;
        case ecoute: arreter(); break;
        case applique: remettre(); break;
        case calcul: break;
    }
}

void Auto::timerCallback()
{
    switch (getEtat())
    {
        case ecoute: finirEcoute(); break;
        case calcul: finirCalcul(); break;
        default: stopTimer(); break;
    }
}

// Ends the listening when the recording is full or after 25 seconds. At 48 kHz, 3 seconds of sound
// by then (144000 samples) are analysed, while fewer than 96000 fail.
void Auto::finirEcoute()
{
    const bool plein = ecrits.load(std::memory_order_acquire) >= capture.getNumSamples();
    if (! plein && horloge() - debutMs < attenteMaxMs)
        return;

    // The audio thread stops writing before the recording is read.
    enCapture = false;
    // Read again because a block may have been added since the first look.
    const int n = ecrits.load(std::memory_order_acquire);
    if (n < echantillonsMinimum(frequence))
    {
        echouer(utf8("je n'ai rien entendu : lance la lecture d'un passage o\xc3\xb9 ta piste joue, puis clique sur Auto"));
        return;
    }
    etat = calcul;
    // Assigning to a std::thread that is still joinable would terminate the process.
    if (travail.joinable())
        travail.join();
    // Out of memory or threads, the run fails; nothing is thrown into the host's message loop.
    try
    {
        // The copy is cut to the n samples recorded, so the analysis does not see the unused tail.
        copieAnalyse.setSize(capture.getNumChannels(), n);
        for (int c = 0; c < capture.getNumChannels(); ++c)
            copieAnalyse.copyFrom(c, 0, capture, c, 0, n);
        travail = std::thread(travailler, this, frequence);
    }
    catch (const std::exception&)
    {
        copieAnalyse = juce::AudioBuffer<float>();
        echouer(calculEchoue());
    }
}

void Auto::finirCalcul()
{
    // The acquire pairs with the release in travailler: resultat must not be read before this flag
    // is seen.
    if (! resultatPret.load(std::memory_order_acquire))
        return;
    travail.join();
    resultatPret = false;
    if (resultat.erreur.isNotEmpty())
    {
        echouer(resultat.erreur);
        return;
    }
    // The current values are saved before the new ones are applied. An ID that lire does not know
    // is skipped, so the undo leaves it alone.
    avant.clear();
    if (parametres != nullptr)
        for (const auto& [id, valeur] : resultat.valeurs)
            if (const auto actuelle = parametres->lire(id))
                avant.emplace_back(id, *actuelle);
    appliquer(resultat.valeurs);
    fixerMessage(resultat.message);
    etat = applique;
    stopTimer();
}

void Auto::travailler(Auto* self, double sampleRate)
{
    juce::Thread::setCurrentThreadName("Quillora auto"); // else it shows as the host's own thread
    Resultat r;
    // An exception leaving a thread's function would terminate the host, so it becomes an error
    // result.
    try
    {
        r = self->analyse(self->copieAnalyse, sampleRate);
    }
    catch (...)
    {
        r = {};
        r.erreur = calculEchoue();
    }
    self->resultat = std::move(r);
    // Set last, once resultat is complete, because the message thread reads resultat as soon as it
    // sees the flag.
    self->resultatPret.store(true, std::memory_order_release);
}

void Auto::echouer(const juce::String& texte)
{
    enCapture = false;
    fixerMessage("Auto : " + texte + ".");
    etat = echec;
    stopTimer();
}

void Auto::fixerMessage(const juce::String& texte)
{
    const std::lock_guard<std::mutex> garde(verrou);
    message = texte;
}

juce::String Auto::getMessage() const
{
    const std::lock_guard<std::mutex> garde(verrou);
    return message;
}

// One gesture per parameter, so the host records one automation step each.
void Auto::appliquer(const std::vector<std::pair<juce::String, float>>& liste)
{
    if (parametres == nullptr)
        return;
    for (const auto& [id, valeur] : liste)
        parametres->regler(id, valeur);
}
} // namespace orvelle::autoreglage
