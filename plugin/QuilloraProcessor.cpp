/*
 * Joins the compressor, its parameters, the link to the leader and the Auto setting into one JUCE
 * processor. On each block the input is captured, its peak published, the settings read and the
 * audio compressed in place, in that order. The link works through callbacks set in the
 * constructor, which read or move the parameters and collect the meters. The audio and link sides
 * share the peak and the time of the last audible block through atomics, so neither waits for the
 * other.
 */
#include "plugin/QuilloraProcessor.h"

#include "autoreglage/Analyse.h"
#include "dsp/TableParametres.h"
#include "editor/QuilloraEditor.h"
#include "commun/GardeEtat.h"
#include "plugin/Parametres.h"
#include "reseau/Messages.h"

#include <cmath>

namespace
{
constexpr const char* nomPlugin = "Quillora";
constexpr float seuilSignal = 0.001f; // -60 dBFS: quieter blocks count as silence
constexpr double silenceApresMs = 1000.0; // meters stop this long after the last audible block
constexpr float entreeMinDb = -150.0f;
constexpr int longueurNom = 40;
constexpr int longueurTexte = 1024; // getCurrentValueAsText's own length
} // namespace

QuilloraProcessor::QuilloraProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Entree", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Sortie", juce::AudioChannelSet::stereo(), true)),
      arbreParametres(*this, nullptr, "QUILLORA", createParameterLayout())
{
    // Looked up once, so that the audio thread needs no search by ID. The layout was built from
    // the same table, so each ID is found, and the table's order is kept because lireReglages
    // relies on it.
    for (const auto& p : parametres::table)
        parametresLus.push_back(arbreParametres.getParameter(p.id));

    membre.logiciel = juce::PluginHostType().getHostDescription();
    membre.lireParametres = [this] { return lireParametres(); };
    membre.reglerValeur = [this](const juce::String& parametre, float valeur) { reglerValeur(parametre, valeur); };
    membre.reglerBrut = [this](const juce::String& parametre, float brut) { reglerBrut(parametre, brut); };
    membre.lireMesures = [this] { return lireMesures(); };
    // The first period starts with the link.
    membre.surRelie = [this] { creteEntree.store(0.0f); };
    // Started only once the callbacks above are set, since assigning one while the thread may be
    // calling it would be a data race.
    membre.startThread(juce::Thread::Priority::low);

    // The track name is read when an analysis runs, not here, so a name the host gives later still
    // counts.
    autoReglage.setAnalyse([this](const juce::AudioBuffer<float>& audio, double sampleRate) {
        return orvelle::autoreglage::analyser(audio, sampleRate, membre.lirePiste());
    });
}

// The link thread reads the engine, the parameters and the meters: the member
// leaves it before any of them goes.
QuilloraProcessor::~QuilloraProcessor() { membre.stopThread(); }

const juce::String QuilloraProcessor::getName() const { return nomPlugin; }

void QuilloraProcessor::prepareToPlay(double sampleRate, int)
{
    compresseur.prepare(sampleRate);
    setLatencySamples(0);
    autoReglage.preparer(sampleRate, getTotalNumInputChannels());
}

bool QuilloraProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // Audio is processed in place with one channel count, so input and output must match: mono to
    // mono or stereo to stereo, while mono to stereo is refused.
    const auto entree = layouts.getMainInputChannelSet();
    const auto sortie = layouts.getMainOutputChannelSet();
    return entree == sortie && entree.size() > 0
           && (entree == juce::AudioChannelSet::mono() || entree == juce::AudioChannelSet::stereo());
}

Reglages QuilloraProcessor::lireReglages() const
{
    // Entry i must be the plain value of table row i, as reglagesDe gets no IDs. The array's size
    // is fixed at compile time, so reading the settings in each block allocates nothing.
    std::array<float, parametres::table.size()> brutes;
    for (std::size_t i = 0; i < brutes.size(); ++i)
        brutes[i] = parametresLus[i]->convertFrom0to1(parametresLus[i]->getValue());
    return parametres::reglagesDe(brutes);
}

void QuilloraProcessor::publierCreteEntree(const juce::AudioBuffer<float>& buffer, int canaux)
{
    float crete = 0.0f;
    for (int c = 0; c < canaux; ++c)
        crete = std::max(crete, buffer.getMagnitude(c, 0, buffer.getNumSamples()));

    // A quieter block leaves the time alone, which lets lireMesures detect silence, but its peak
    // is still recorded below.
    if (crete > seuilSignal)
        dernierSignalMs.store(juce::Time::getMillisecondCounterHiRes(), std::memory_order_relaxed);

    // Atomic maximum: a reader's exchange with 0 in between is never lost.
    float actuelle = creteEntree.load(std::memory_order_relaxed);
    // A failed exchange reloads actuelle. With 0.3 stored and a peak of 0.5, a reader that resets
    // to 0 in between makes the exchange fail, and the next turn stores 0.5 against 0. The loop
    // ends once the stored value is at least crete.
    while (crete > actuelle && ! creteEntree.compare_exchange_weak(actuelle, crete, std::memory_order_relaxed))
    {
    }
}

void QuilloraProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Decaying signals can reach denormal numbers, which are slow on many processors; they are
    // flushed to zero until this returns.
    const juce::ScopedNoDenormals sansDenormaux;

    const int numSamples = buffer.getNumSamples();
    const int canaux = juce::jlimit(1, 2, getMainBusNumInputChannels());
    // A buffer may carry fewer channels than the bus in a misbehaving host.
    const int canauxPresents = std::min(canaux, buffer.getNumChannels());

    // Channels beyond the bus's input may hold leftover data, which would otherwise reach the
    // output.
    for (int c = canaux; c < buffer.getNumChannels(); ++c)
        buffer.clear(c, 0, numSamples);

    // The recording is of the plug-in's input, before any processing.
    autoReglage.capturer(buffer);

    // Must come before the compressor, which overwrites the same buffer; afterwards this would
    // measure the output.
    publierCreteEntree(buffer, canauxPresents);

    const Reglages reglages = lireReglages();
    float* pointeurs[2] = { nullptr, nullptr };
    for (int c = 0; c < canauxPresents; ++c)
        pointeurs[c] = buffer.getWritePointer(c);
    compresseur.process(pointeurs, canauxPresents, numSamples, reglages);
}

juce::AudioProcessorEditor* QuilloraProcessor::createEditor() { return new QuilloraEditor(*this); }

void QuilloraProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // copyState brings the parameters' current values into the tree before copying it, so recent
    // moves are saved too.
    const auto etat = arbreParametres.copyState();
    if (const auto xml = etat.createXml())
        copyXmlToBinary(*xml, destData);
}

void QuilloraProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Data refused here, XML that cannot be read, or a root tag other than the tree's own type all
    // leave the current parameters as they are.
    if (! etatSansDanger(data, sizeInBytes))
        return;
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml != nullptr && xml->hasTagName(arbreParametres.state.getType()))
        arbreParametres.replaceState(juce::ValueTree::fromXml(*xml));
}

void QuilloraProcessor::updateTrackProperties(const TrackProperties& properties)
{
    // An empty name is not passed on, so it cannot replace one given earlier.
    if (properties.name.isNotEmpty())
        membre.definirPiste(properties.name);
}

juce::var QuilloraProcessor::lireParametres() const
{
    juce::Array<juce::var> etat;
    for (auto* p : getParameters())
    {
        // The base parameter class has no ID or range to report, so a parameter that is not ranged
        // is skipped.
        const auto* parametre = dynamic_cast<const juce::RangedAudioParameter*>(p);
        if (parametre == nullptr)
            continue;
        // One read: another thread may move the parameter meanwhile, and the
        // leader must receive a value, plain value and text that agree.
        const float valeur = parametre->getValue();
        // The unit is added only where the text lacks it: texteDbSigne gives "+2.5", which with
        // the label "dB" becomes "+2.5 dB".
        auto texte = parametre->getText(valeur, longueurTexte);
        const auto label = parametre->getLabel();
        if (label.isNotEmpty() && ! texte.endsWith(label))
            texte << " " << label;
        etat.add(orvelle::reseau::objet({ { "id", parametre->getParameterID() },
                                          { "nom", parametre->getName(longueurNom) },
                                          { "valeur", static_cast<double>(valeur) },
                                          { "brut", static_cast<double>(valeurPlaine(*parametre, valeur)) },
                                          { "texte", texte },
                                          { "pas", parametre->getNumSteps() } }));
    }
    return etat;
}

// Takes a normalised value from 0 to 1, whereas reglerBrut takes one in the parameter's own units.
void QuilloraProcessor::reglerValeur(const juce::String& id, float valeur) { gestes.reglerNormalise(id, valeur); }

void QuilloraProcessor::reglerBrut(const juce::String& id, float brut) { gestes.regler(id, brut); }

juce::var QuilloraProcessor::lireMesures()
{
    const double maintenant = juce::Time::getMillisecondCounterHiRes();
    // Taken on every call, so each message reports the last period only.
    const float pic = creteEntree.exchange(0.0f);
    // The peak has already been taken, so one from a silent stretch does not carry over into the
    // first message after it. A last audible block 400 ms ago still gives a report; at 1000 ms the
    // result is an empty var.
    if (maintenant - dernierSignalMs.load() >= silenceApresMs)
        return {};
    // A peak of 0.5 gives about -6 dB. Zero skips the logarithm, which would be minus infinity,
    // and very small peaks are raised to the floor: 0.00000001 would be -160 and reports -150.
    const float entree = pic > 0.0f ? std::max(entreeMinDb, 20.0f * std::log10(pic)) : entreeMinDb;
    return orvelle::reseau::objet({ { "type", "mesures" },
                                    { "reduction", static_cast<double>(compresseur.getReductionDb()) },
                                    { "entree", static_cast<double>(entree) } });
}

// JUCE's plug-in wrappers call this for each new instance and take ownership of the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new QuilloraProcessor(); }
