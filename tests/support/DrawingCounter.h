#pragma once

// Counts the drawing that reaches one X window, as the X DAMAGE extension
// reports it, over a connection of its own. Kept apart from JUCE: Xlib's
// macros clash with it.
#include <memory>
#include <string>

class DrawingCounter
{
public:
    DrawingCounter(const std::string& display, unsigned long window);
    ~DrawingCounter();

    bool ready() const;
    // The drawing operations reported since the start, reading what has arrived.
    long count();
    // The pixels those operations covered, an area drawn twice counted twice.
    long area();

private:
    struct State;
    std::unique_ptr<State> state;
};
