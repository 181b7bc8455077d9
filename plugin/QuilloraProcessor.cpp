#include "plugin/QuilloraProcessor.h"

#include "editor/QuilloraEditor.h"
#include "plugin/Parametres.h"

#include <optional>

#if JUCE_INTEL
#include <xmmintrin.h>
#endif


namespace
{
constexpr const char* nomPlugin = "Quillora";
constexpr float seuilSignal = 0.001f; // -60 dBFS: quieter blocks count as silence

// Rounds a raw choice value to its index (ties to even) within 0..dernier.
// Adding and removing 1.5 * 2^52 rounds in the default mode, nearest-even,
// without the floating-point environment work of std::nearbyint.
int indexChoix(float brute, int dernier)
{
    constexpr double decalageArrondi = 6755399441055744.0;
    const double arrondi = (static_cast<double>(brute) + decalageArrondi) - decalageArrondi;
    if (arrondi > dernier)
        return dernier;
    return arrondi >= 0.0 ? static_cast<int>(arrondi) : 0;
}

// juce::ScopedNoDenormals rewrites the floating-point control register on
// entry and exit, which costs more than the rest of a short block's
// bookkeeping. When the host's thread already flushes denormals the mode is
// left alone; otherwise JUCE's scope sets and restores it.
class SansDenormaux
{
public:
    SansDenormaux()
    {
#if JUCE_INTEL
        constexpr unsigned flushToZeroEtDenormauxNuls = 0x8040;
        if ((_mm_getcsr() & flushToZeroEtDenormauxNuls) == flushToZeroEtDenormauxNuls)
            return;
#endif
        portee.emplace();
    }

private:
    std::optional<juce::ScopedNoDenormals> portee;
};

template <std::size_t n>
float valeurChoix(float brute, const std::array<float, n>& table)
{
    return table[static_cast<std::size_t>(indexChoix(brute, static_cast<int>(n) - 1))];
}
} // namespace

QuilloraProcessor::QuilloraProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Entree", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Sortie", juce::AudioChannelSet::stereo(), true)),
      arbreParametres(*this, nullptr, "QUILLORA", createParameterLayout())
{
    for (const auto* id : parametres::ids)
        valeursBrutes.push_back(arbreParametres.getRawParameterValue(id));
}

QuilloraProcessor::~QuilloraProcessor() = default;

const juce::String QuilloraProcessor::getName() const { return nomPlugin; }

void QuilloraProcessor::prepareToPlay(double sampleRate, int)
{
    compresseur.prepare(sampleRate);
    setLatencySamples(0);
}

bool QuilloraProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto entree = layouts.getMainInputChannelSet();
    const auto sortie = layouts.getMainOutputChannelSet();
    return entree == sortie && entree.size() > 0
           && (entree == juce::AudioChannelSet::mono() || entree == juce::AudioChannelSet::stereo());
}

Reglages QuilloraProcessor::lireReglages() const
{
    const auto brute = [this](int i) { return valeursBrutes[static_cast<std::size_t>(i)]->load(std::memory_order_relaxed); };
    Reglages r;
    r.threshold = brute(0);
    r.ratio = valeurChoix(brute(1), parametres::ratios);
    r.attack = valeurChoix(brute(2), parametres::attaquesMs);
    r.release = valeurChoix(brute(3), parametres::relachesS);
    r.makeUp = brute(4);
    r.mix = brute(5);
    r.scHpf = valeurChoix(brute(6), parametres::filtresHz);
    return r;
}

void QuilloraProcessor::publierCreteEntree(const juce::AudioBuffer<float>& buffer, int canaux)
{
    float crete = 0.0f;
    for (int c = 0; c < canaux; ++c)
        crete = std::max(crete, buffer.getMagnitude(c, 0, buffer.getNumSamples()));

    if (crete > seuilSignal)
        dernierSignalMs.store(juce::Time::getMillisecondCounterHiRes(), std::memory_order_relaxed);

    // Atomic maximum: a reader's exchange with 0 in between is never lost.
    float actuelle = creteEntree.load(std::memory_order_relaxed);
    while (crete > actuelle && ! creteEntree.compare_exchange_weak(actuelle, crete, std::memory_order_relaxed))
    {
    }
}

void QuilloraProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SansDenormaux sansDenormaux;

    const int numSamples = buffer.getNumSamples();
    const int canaux = juce::jlimit(1, 2, getTotalNumInputChannels());
    // A buffer may carry fewer channels than the bus in a misbehaving host.
    const int canauxPresents = std::min(canaux, buffer.getNumChannels());

    for (int c = canaux; c < buffer.getNumChannels(); ++c)
        buffer.clear(c, 0, numSamples);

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
    const auto etat = arbreParametres.copyState();
    if (const auto xml = etat.createXml())
        copyXmlToBinary(*xml, destData);
}

void QuilloraProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml != nullptr && xml->hasTagName(arbreParametres.state.getType()))
        arbreParametres.replaceState(juce::ValueTree::fromXml(*xml));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new QuilloraProcessor(); }
