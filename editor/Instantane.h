#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// The window of a fresh plug-in instance painted into an image, without a
// display: in the given theme (dark when true; the system's when none) and at
// a display scale.
juce::Image instantaneFenetre(std::optional<bool> sombre, float echelle);
