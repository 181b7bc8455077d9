#pragma once

#include "tools/audio/Metering.h"

#include <juce_graphics/juce_graphics.h>

// Input and output level over time above, gain change over time below.
juce::Image drawGainPlot(const std::vector<BlockMeter>& meters, const juce::String& title);

bool writePng(const juce::File& file, const juce::Image& image, juce::String& error);
