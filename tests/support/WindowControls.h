#pragma once

#include "tests/support/ScreenRegions.h"

#include <juce_graphics/juce_graphics.h>

// Where a user finds the window's controls (window coordinates), and the
// drag that sweeps a knob's whole range.
inline const juce::Point<int> autoButtonInWindow = autoButtonRegion.area.getCentre();
inline const juce::Point<int> thresholdKnobInWindow { 101 + 64, 284 + 56 };
inline constexpr int knobSweepPixels = 260;

// A part of the header with no control: a click there gives the window the keyboard.
inline const juce::Point<int> emptyHeader { 700, 20 };

// The pixels that the focus ring of each control covers, in Tab order: the top
// of each knob's ring (panel origin plus the knob centre, 32 pixels up), then
// the top edge of the Auto button's.
inline const juce::Point<int> ringPixels[] { { 16 + 149, 56 + 284 - 32 }, { 16 + 538, 56 + 116 - 32 }, { 16 + 686, 56 + 116 - 32 },
                                             { 16 + 834, 56 + 116 - 32 }, { 16 + 349, 56 + 284 - 32 }, { 16 + 538, 56 + 284 - 32 },
                                             { 16 + 686, 56 + 284 - 32 }, { 778 + 72, 325 + 1 } };

inline bool isAccent(juce::Colour c) { return c.getARGB() == 0xffe0193fu; }

// The Auto button face's lower left corner, beside the progress bar: dark red
// at rest, bright while a run listens.
inline const juce::Point<int> autoButtonFaceInWindow = autoButtonRegion.area.getPosition() + juce::Point<int>(6, 22);
inline bool autoButtonLit(juce::Colour face) { return face.getRed() > 0xb0; }
