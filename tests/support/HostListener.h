#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Records every gesture and change the host would see: "begin 5",
// "set 5 0.4000", "end 5", with the parameter's host index.
struct HostListener : juce::AudioProcessorListener
{
    juce::StringArray events;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        events.add("set " + juce::String(index) + " " + juce::String(value, 4));
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { events.add("begin " + juce::String(index)); }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { events.add("end " + juce::String(index)); }
};
