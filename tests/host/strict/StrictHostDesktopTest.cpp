// The desktop the strict host's cases run on: the window manager the test
// support starts serves the first window mapped once it says it has started,
// however slowly it starts.
#include "tests/support/XDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) would rename names in the headers above.
#include <X11/Xlib.h>

namespace
{
constexpr int eventTimeoutMs = 30000;
constexpr int managedTimeoutMs = 30000;

// Waits for a property of the root window to change, reading this connection's events.
bool waitForRootProperty(Display* display, Atom property, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    pollfd p { ConnectionNumber(display), POLLIN, 0 };
    while (juce::Time::getMillisecondCounter() < end)
    {
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == property)
                return true;
        }
        poll(&p, 1, 20);
    }
    return false;
}

// A window manager has taken a top-level window once it has reparented it into its frame.
bool managed(Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return false;
    if (children != nullptr)
        XFree(children);
    return parent != root;
}

// Openbox is held still from the moment it claims the screen, as a loaded
// machine may hold it: a window mapped as soon as the support says openbox has
// started must still be managed. Openbox 3.6.1 never serves one mapped while it
// is starting (tests/support/XDisplay.h says why).
TEST(StrictHostDesktop, AWindowMappedOnceTheWindowManagerHasStartedIsManaged)
{
    constexpr int heldMs = 3000; // a slow start; the support may answer meanwhile or only once openbox goes on
    XDisplay server;
    ASSERT_TRUE(server.ready());
    Display* display = XOpenDisplay(server.display().toRawUTF8());
    ASSERT_NE(display, nullptr);
    const auto root = DefaultRootWindow(display);
    const auto claimed = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    XSelectInput(display, root, PropertyChangeMask);
    const auto window = XCreateSimpleWindow(display, root, 10, 10, 200, 100, 0, 0, 0);
    XSync(display, False);

    const juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    const auto log = folder.getFile().getChildFile("openbox.log");
    auto manager = server.launchWindowManager(log);
    ASSERT_TRUE(waitForRootProperty(display, claimed, eventTimeoutMs)) << "openbox never claimed the screen";
    manager->signal(SIGSTOP);

    std::atomic<bool> answered { false }, started { false };
    std::thread mapper([&] {
        started = server.waitForWindowManager(log);
        if (Display* other = XOpenDisplay(server.display().toRawUTF8()))
        {
            XMapWindow(other, window);
            XSync(other, False);
            XCloseDisplay(other);
        }
        answered = true;
    });
    waitUntil([&] { return answered.load(); }, heldMs);
    manager->signal(SIGCONT);
    mapper.join();

    EXPECT_TRUE(started);
    EXPECT_TRUE(waitUntil([&] { return managed(display, window); }, managedTimeoutMs))
        << "openbox never took the window mapped once it said it had started";
    XCloseDisplay(display);
    manager.reset();
    folder.getFile().deleteRecursively();
}
} // namespace
