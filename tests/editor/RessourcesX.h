#pragma once

// The X server resources (windows, pixmaps, graphics contexts, pictures, ...)
// held by all the X connections of this process, summed; -1 without a display
// or the X-Resource extension. Kept apart from JUCE: Xlib's macros clash with it.
long ressourcesXDuProcessus();
