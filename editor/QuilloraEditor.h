#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuilloraProcessor;

class QuilloraEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuilloraEditor(QuilloraProcessor& processeur);

    void paint(juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuilloraEditor)
};
