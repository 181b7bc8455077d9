#pragma once

#include <juce_core/juce_core.h>

// Before the first window on a bare X server (no window manager): JUCE 7.0.5
// looks the window-manager atoms up without creating them and, outside a JUCE
// application, leaves Xlib's default error handler in place, which ends the
// process on the first BadAtom. This interns those atoms and installs a
// handler that ignores protocol errors. Does nothing off Linux.
void prepareBareXServer();

// Why `option` cannot open its window, or nothing when JUCE has a screen for it
// (without $DISPLAY, or with no X server behind it, it has none).
juce::String missingDisplay(const char* option);
