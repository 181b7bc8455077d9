#pragma once

#include "tests/support/ScreenRegions.h"

#include <juce_graphics/juce_graphics.h>

// Where a user finds the window's controls (window coordinates), and the
// drag that sweeps a knob's whole range.
inline const juce::Point<int> autoButtonInWindow = autoButtonRegion.area.getCentre();
inline const juce::Point<int> thresholdKnobInWindow { 101 + 64, 284 + 56 };
inline constexpr int knobSweepPixels = 260;

// The Auto button face's lower left corner, beside the progress bar: dark red
// at rest, bright while a run listens.
inline const juce::Point<int> autoButtonFaceInWindow = autoButtonRegion.area.getPosition() + juce::Point<int>(6, 22);
inline bool autoButtonLit(juce::Colour face) { return face.getRed() > 0xb0; }
