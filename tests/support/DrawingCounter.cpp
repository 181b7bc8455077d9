/*
 * Subscribes to one window's damage events and adds them up on demand: count() drains the
 * connection's queue into running totals in State, and area() goes through count() first so that
 * its total is as fresh. The totals are never reset, so a test compares two readings. Without a
 * display or the extension both return -1.
 */
#include "tests/support/DrawingCounter.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

struct DrawingCounter::State
{
    Display* display = nullptr;
    Damage damage = 0;
    int eventBase = 0;
    long reports = 0;
    long pixels = 0;
};

DrawingCounter::DrawingCounter(const std::string& display, unsigned long window) : state(std::make_unique<State>())
{
    state->display = XOpenDisplay(display.c_str());
    int errorBase = 0;
    if (state->display == nullptr || ! XDamageQueryExtension(state->display, &state->eventBase, &errorBase))
        return;
    // Every drawing request is one report, even into an area already damaged.
    state->damage = XDamageCreate(state->display, window, XDamageReportRawRectangles);
    // Waits until the server has handled the subscription, so drawing requested after construction
    // is counted.
    XSync(state->display, False);
}

DrawingCounter::~DrawingCounter()
{
    // Closing the connection frees the damage object, which the window's end may already have freed.
    if (state->display != nullptr)
        XCloseDisplay(state->display);
}

bool DrawingCounter::ready() const { return state->damage != 0; }

long DrawingCounter::count()
{
    if (! ready())
        return -1;
    // The round trip brings in events already sent; False keeps them queued, where True would
    // discard them.
    XSync(state->display, False);
    while (XPending(state->display) > 0)
    {
        XEvent event;
        XNextEvent(state->display, &event);
        if (event.type != state->eventBase + XDamageNotify)
            continue;
        const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
        ++state->reports;
        // A 10 × 10 area reported twice adds 200.
        state->pixels += static_cast<long>(damage.area.width) * damage.area.height;
    }
    return state->reports;
}

long DrawingCounter::area()
{
    return count() < 0 ? -1 : state->pixels;
}
