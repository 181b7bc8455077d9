#pragma once

#include "console/VueConsole.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The console in a DAW: the audio passes through untouched, with no latency,
// and the instance leads the link from its construction to its destruction,
// window open or not. When another leader holds the port, it tries again
// every few seconds and its window says so.
class QuilloraConsoleProcessor : public juce::AudioProcessor
{
public:
    QuilloraConsoleProcessor();

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return JucePlugin_Name; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    // Nothing to keep: the console's state is the members'.
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    orvelle::console::Pupitre pupitre;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuilloraConsoleProcessor)
};

class QuilloraConsoleEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuilloraConsoleEditor(QuilloraConsoleProcessor& p);
    void resized() override;
    void setScaleFactor(float echelleHote) override;

private:
    orvelle::console::VueConsole vue;

    JUCE_DECLARE_NON_COPYABLE(QuilloraConsoleEditor)
};
