#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What a window needs from the desktop that JUCE 7.0.5 does not do for a
// plug-in, or for an application it did not start itself. Without a display
// they do nothing.

namespace orvelle::theme
{
// The display scale of the desktop `fenetre` is on (before there is one, the
// desktop's). On X11, as desktops publish it: Xft.dpi ÷ 96, so 192 gives 2; 1
// where none is set. On Windows, the DPI Windows gives the window ÷ 96: its
// monitor's for a per-monitor aware host, the system's for a system aware one,
// 96 for an unaware one, which Windows stretches itself; before the window is
// on the desktop, the DPI the thread sees. Elsewhere 1.
float echelleBureau(const juce::Component* fenetre = nullptr);

// The scale a plug-in's window takes from its host's: a host's 1 means it has
// none to give (JUCE's hosts outside a JUCE application, LV2 hosts without the
// option), so the desktop's applies.
float echelleFenetre(float echelleHote, const juce::Component& fenetre);

// X11 only. Hands JUCE the X events that Xlib has already read into its queue. Xlib
// queues whatever arrives while it waits for a reply; JUCE reads its X
// connection only when the socket has data, so such events (a theme change,
// an exposure) wait for the next X traffic. A window that repaints makes that
// traffic many times a second; a window at rest makes none, so its tick calls this.
void transmettreEvenementsX();
} // namespace orvelle::theme
