#pragma once

#include "autoreglage/Auto.h"
#include "dsp/Compresseur.h"
#include "plugin/Gestes.h"
#include "reseau/Membre.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

class QuilloraProcessor : public juce::AudioProcessor
{
public:
    QuilloraProcessor();
    ~QuilloraProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void updateTrackProperties(const TrackProperties& properties) override;

    // The meters message of the last period, which the member sends every
    // 300 ms while linked: the gain reduction and the input peak, or nothing
    // once the input has been silent for a second.
    juce::var lireMesures();

    // The parameter state as the link describes it, in host order.
    juce::var lireParametres() const;
    void reglerValeur(const juce::String& parametre, float valeur);
    void reglerBrut(const juce::String& parametre, float brut);

    // The settings of one block, mapped from the seven raw parameter values.
    Reglages lireReglages() const;

    juce::AudioProcessorValueTreeState arbreParametres;
    GestesParametres gestes { arbreParametres };
    Compresseur compresseur;
    orvelle::reseau::Membre membre { "Quillora", "plugin", "1.0.0" };
    std::atomic<double> dernierSignalMs { 0.0 };
    std::atomic<float> creteEntree { 0.0f };
    // The seven parameters in host order, whose own values the audio thread
    // reads: a host may set one there without telling its listeners yet (an
    // LV2 control port), so the tree's copies of the values may lag a block.
    std::vector<juce::RangedAudioParameter*> parametresLus;
    orvelle::autoreglage::Auto autoReglage;

private:
    void publierCreteEntree(const juce::AudioBuffer<float>& buffer, int canaux);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuilloraProcessor)
};
