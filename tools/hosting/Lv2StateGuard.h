#pragma once

#include <juce_core/juce_core.h>

// Whether a saved LV2 state may reach lilv's Turtle reader, which recurses
// once per nested blank node or collection: some twenty thousand levels
// overflow the host's stack. A saved state holds a few such nodes, so a text
// opening more of them than any saved state does is refused, wherever they
// stand (counting inside strings too keeps the guard simple and never lets a
// deep one through).
bool lv2StateWithinBounds(const juce::MemoryBlock& state);
