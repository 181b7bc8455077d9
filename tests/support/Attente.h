#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Runs the message loop until the condition holds or the time is up; every
// wait in the link tests is bounded by this.
inline bool attendreQue(const std::function<bool()>& condition, int timeoutMs)
{
    const auto fin = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= fin)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

// Runs the message loop for a fixed time.
inline void pomper(int ms)
{
    attendreQue([] { return false; }, ms);
}
