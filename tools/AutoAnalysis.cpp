/*
 * Runs the automatic analysis on an audio file and writes the resulting values into a plug-in's
 * parameters. The audio first passes through an Auto recorder in blocks, so the analysis receives
 * what the recorder kept rather than the file itself.
 */
#include "tools/AutoAnalysis.h"

#include "autoreglage/Analyse.h"
#include "autoreglage/Auto.h"
#include "tools/ParameterText.h"

namespace
{
constexpr int hostBlockSize = 512;

juce::AudioBuffer<float> recordAsThePluginWould(const AudioFile& audio)
{
    orvelle::autoreglage::Auto recorder;
    // This stub returns an empty result; the real analysis is run later, on the returned copy.
    recorder.setAnalyse([](const juce::AudioBuffer<float>&, double) { return orvelle::autoreglage::Resultat {}; });
    recorder.preparer(audio.sampleRate, audio.samples.getNumChannels());
    recorder.demarrer();

    const int total = audio.samples.getNumSamples();
    // Ends with the file or once the capture is full, whichever comes first.
    for (int start = 0; start < total && recorder.getEcrits() < recorder.getLongueurCapture(); start += hostBlockSize)
    {
        const int length = std::min(hostBlockSize, total - start);
        const juce::AudioBuffer<float> block(const_cast<float* const*>(audio.samples.getArrayOfReadPointers()),
                                             audio.samples.getNumChannels(), start, length);
        recorder.capturer(block);
    }
    recorder.arreter();

    // The recorder dies on return, so its samples are copied out, cut to the length actually
    // written.
    const int recorded = recorder.getEcrits();
    juce::AudioBuffer<float> copy(recorder.getCapture().getNumChannels(), recorded);
    for (int c = 0; c < copy.getNumChannels(); ++c)
        copy.copyFrom(c, 0, recorder.getCapture(), c, 0, recorded);
    return copy;
}
} // namespace

orvelle::autoreglage::Resultat analyseLikeThePlugin(const AudioFile& audio, const juce::String& trackName)
{
    return orvelle::autoreglage::analyser(recordAsThePluginWould(audio), audio.sampleRate, trackName);
}

// Stops at the first failure; parameters set before it keep their new values.
bool applyResult(juce::AudioProcessor& plugin, const orvelle::autoreglage::Resultat& result, juce::String& error)
{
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
            // Here the value is a step index: index 2 of 5 steps gives 2 / 4 = 0.5.
            parameter->setValue(value / static_cast<float>(steps - 1));
            continue;
        }
        const auto normalised = parseParameterValue(*parameter, juce::String(value), error);
        if (! normalised)
            return false;
        parameter->setValue(*normalised);
    }
    return true;
}
