/*
 * Feeds a file through the Auto recorder in host-sized blocks, analyses what the recorder kept,
 * and writes the resulting values into a hosted plug-in. Refusals come back as text in the
 * result's erreur field, so callers must test it before passing the result to applyResult.
 */
#include "tools/hosting/AutoAnalysis.h"

#include "autoreglage/Analyse.h"
#include "autoreglage/Auto.h"
#include "tools/hosting/ParameterText.h"

namespace
{
constexpr int hostBlockSize = 512;

using orvelle::autoreglage::Auto;
using orvelle::autoreglage::Resultat;

// What the plug-in's capture keeps of the file; empty when it cannot record at the file's rate.
juce::AudioBuffer<float> recordAsThePluginWould(const AudioFile& audio)
{
    Auto recorder;
    // Only the captured samples are wanted here, so the recorder gets an analysis that returns an
    // empty result; the real one runs in analyseLikeThePlugin.
    recorder.setAnalyse([](const juce::AudioBuffer<float>&, double) { return Resultat {}; });
    recorder.preparer(audio.sampleRate, audio.samples.getNumChannels());
    recorder.demarrer();
    if (recorder.getEtat() != Auto::ecoute)
        return {};

    const int total = audio.samples.getNumSamples();
    // Ends with the file or once the capture is full. The last block may be shorter: 1200 samples
    // go in as 512, 512 and 176.
    for (int start = 0; start < total && recorder.getEcrits() < recorder.getLongueurCapture(); start += hostBlockSize)
    {
        const int length = std::min(hostBlockSize, total - start);
        // Refers to the file's samples without copying them. The constructor wants non-const
        // pointers, hence the cast; the block itself is const.
        const juce::AudioBuffer<float> block(const_cast<float* const*>(audio.samples.getArrayOfReadPointers()),
                                             audio.samples.getNumChannels(), start, length);
        recorder.capturer(block);
    }
    recorder.arreter();

    const int recorded = recorder.getEcrits();
    // Copied out because the capture belongs to the local recorder and goes away with it.
    juce::AudioBuffer<float> copy(recorder.getCapture().getNumChannels(), recorded);
    for (int c = 0; c < copy.getNumChannels(); ++c)
        copy.copyFrom(c, 0, recorder.getCapture(), c, 0, recorded);
    return copy;
}

juce::String seconds(int samples, double sampleRate) { return juce::String(samples / sampleRate, 2) + " s"; }
} // namespace

Resultat analyseLikeThePlugin(const AudioFile& audio, const juce::String& trackName)
{
    Resultat refused;
    // Written as a negation so that NaN is refused along with zero and negative rates.
    if (! (audio.sampleRate > 0.0))
    {
        refused.erreur = "the file has no sample rate";
        return refused;
    }
    const auto heard = recordAsThePluginWould(audio);
    // No channels means the recorder never started listening. A recording with channels but too
    // few samples gets the other message below.
    if (heard.getNumChannels() == 0)
    {
        refused.erreur = "the plug-in cannot record at " + juce::String(audio.sampleRate) + " Hz";
        return refused;
    }
    // The plug-in fails a run with less sound than this rather than analysing it.
    const int fewest = Auto::echantillonsMinimum(audio.sampleRate);
    if (heard.getNumSamples() < fewest)
    {
        refused.erreur = "the Auto setting needs at least " + seconds(fewest, audio.sampleRate)
                         + " of sound above -60 dBFS; the file holds " + seconds(heard.getNumSamples(), audio.sampleRate);
        return refused;
    }
    return orvelle::autoreglage::analyser(heard, audio.sampleRate, trackName);
}

bool applyResult(juce::AudioProcessor& plugin, const Resultat& result, juce::String& error)
{
    // Stops at the first value that cannot be applied; those set before it stay set.
    for (const auto& [id, value] : result.valeurs)
    {
        auto* parameter = findParameter(plugin, id);
        if (parameter == nullptr)
        {
            error = "the plug-in has no parameter \"" + id + "\"";
            return false;
        }
        const int steps = parameter->getNumSteps();
        if (parameter->isDiscrete() && steps > 1)
        {
            // A discrete value is a step index: index 2 of 4 steps becomes 2 / 3, about 0.667. The
            // test for more than one step keeps the divisor above zero.
            parameter->setValue(value / static_cast<float>(steps - 1));
            continue;
        }
        // Other values are plain ones, so they pass as text through the parameter's own parsing to
        // get the normalised value setValue needs.
        const auto normalised = parseParameterValue(*parameter, juce::String(value), error);
        if (! normalised)
            return false;
        parameter->setValue(*normalised);
    }
    return true;
}
