#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What a plug-in's window needs from the X11 desktop that JUCE 7.0.5 does not
// do for it. All do nothing off X11 or without a display.

namespace orvelle::theme
{
// The desktop's display scale as X11 desktops publish it: Xft.dpi ÷ 96, so 192
// gives 2; 1 where none is set. JUCE applies it to standalone applications
// only, never to a plug-in's window.
float echelleBureau();

// The scale a plug-in's window takes from its host's: a host's 1 means it has
// none to give (JUCE's hosts on Linux, LV2 hosts without the option), so the
// desktop's applies.
float echelleFenetre(float echelleHote);

// Hands JUCE the X events that Xlib has already read into its queue. Xlib
// queues whatever arrives while it waits for a reply; JUCE reads its X
// connection only when the socket has data, so such events (a theme change,
// an exposure) wait for the next X traffic. A window that repaints makes that
// traffic many times a second; a window at rest makes none, so its tick calls this.
void transmettreEvenementsX();
} // namespace orvelle::theme
