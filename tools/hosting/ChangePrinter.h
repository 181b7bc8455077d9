#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Prints what a plug-in reports to its host, on the host's message thread and
// in the order it was reported: "gesture begin ID", "param ID = TEXT" and
// "gesture end ID", with the plug-in's own parameter IDs.
class ChangePrinter : public juce::AudioProcessorParameter::Listener
{
public:
    explicit ChangePrinter(juce::AudioProcessor& plugin);
    ~ChangePrinter() override;

    void parameterValueChanged(int index, float) override;
    void parameterGestureChanged(int index, bool starting) override;

private:
    // Runs a print on the message thread once every earlier one has run, unless the printer is gone.
    void printLater(int index, std::function<void(juce::AudioProcessorParameter&)> print);

    juce::AudioProcessor& plugin;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};
