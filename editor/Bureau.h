#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the window needs from the desktop that JUCE 7.0.5 does not do for a
// plug-in. Without a display they do nothing.

// The display scale of the desktop `fenetre` is on, for a host that gives none
// (or 1). On X11, as desktops publish it: Xft.dpi ÷ 96, so 192 gives 2; 1 where
// none is set. On Windows, the DPI Windows gives the window ÷ 96: its
// monitor's for a per-monitor aware host, the system's for a system aware one,
// 96 for an unaware one, which Windows stretches itself; before the window is
// on the desktop, the DPI the host's thread sees. JUCE applies neither to a
// plug-in's window. Elsewhere 1.
float echelleBureau(const juce::Component& fenetre);

// X11 only. Hands JUCE the X events that Xlib has already read into its queue. Xlib
// queues whatever arrives while it waits for a reply; JUCE reads its X
// connection only when the socket has data, so such events (a theme change,
// an exposure) wait for the next X traffic. A window that repaints makes that
// traffic many times a second; a window at rest makes none, so its tick calls this.
void transmettreEvenementsX();
