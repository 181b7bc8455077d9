// Counts the redraws that reach the X server: every drawing into any window on
// the display during a span, as the X DAMAGE extension reports them.
//
//   x_damage_count SECONDS      prints "redraws N pixels P" (DISPLAY chooses the server)
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr int maxDepth = 16;

// One damage object per window, from the root down: a window's damage does not
// include its children's drawing.
void watch(Display* display, Window window, int depth)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.c_class == InputOutput)
        XDamageCreate(display, window, XDamageReportRawRectangles);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (depth >= maxDepth || ! XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i)
        watch(display, children[i], depth + 1);
    if (children != nullptr)
        XFree(children);
}
// A window may go between the listing and the request: not an error here.
extern "C" int ignoreError(Display*, XErrorEvent*) { return 0; }
} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc == 2 ? std::atof(argv[1]) : 0.0;
    if (! (seconds > 0.0 && seconds <= 3600.0))
    {
        std::fprintf(stderr, "usage: x_damage_count SECONDS (at most 3600)\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    int eventBase = 0, errorBase = 0;
    if (display == nullptr || ! XDamageQueryExtension(display, &eventBase, &errorBase))
    {
        std::fprintf(stderr, "x_damage_count: no X display with the DAMAGE extension\n");
        return 1;
    }
    XSetErrorHandler(ignoreError);
    watch(display, DefaultRootWindow(display), 0);
    XSync(display, False);

    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    long redraws = 0, pixels = 0;
    for (;;)
    {
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != eventBase + XDamageNotify)
                continue;
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            ++redraws;
            pixels += static_cast<long>(damage.area.width) * damage.area.height;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p { ConnectionNumber(display), POLLIN, 0 };
        poll(&p, 1, static_cast<int>(left));
    }
    std::printf("redraws %ld pixels %ld\n", redraws, pixels);
    XCloseDisplay(display);
    return 0;
}
