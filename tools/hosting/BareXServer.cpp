#include "tools/hosting/BareXServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if defined(__linux__)
#include <X11/Xlib.h>

namespace
{
// The atoms JUCE asks for with only_if_exists, which a window manager would have made.
constexpr const char* windowManagerAtoms[] = {
    "WM_PROTOCOLS",       "WM_TAKE_FOCUS",           "WM_DELETE_WINDOW",           "_NET_WM_PING",
    "WM_CHANGE_STATE",    "WM_STATE",                "_NET_WM_WINDOW_TYPE",        "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS",      "_NET_WORKAREA",
    "_MOTIF_WM_HINTS",    "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE",  "_NET_WM_ACTION_CLOSE",       "_NET_WM_ACTION_MINIMIZE",
    "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_ABOVE", "_NET_WM_NAME",           "_NET_WM_ICON",
};

extern "C" int ignoreProtocolError(Display*, XErrorEvent*) { return 0; }
} // namespace

void prepareBareXServer()
{
    // Atoms live as long as the server has a client; this connection stays
    // open for the life of the process so that they outlast any reset.
    // The display JUCE opens: $DISPLAY, and none without it.
    static Display* const display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    for (const auto* name : windowManagerAtoms)
        XInternAtom(display, name, False);
    XSync(display, False);
    XSetErrorHandler(ignoreProtocolError);
}
#else
void prepareBareXServer() {}
#endif

juce::String missingDisplay(const char* option)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        return {};
    return juce::String(option) + " needs a display: DISPLAY is unset or no X server answers there";
}
