/*
 * Serves a plug-in's descriptors and timers from one poll-based loop that runs only while a caller
 * drives it. Registering adds an entry to one of two lists and takes a reference on the handler,
 * which unregistering gives back. Both lists draw ids from one counter, so an id names a single
 * registration even when a handler is registered twice. Dispatch walks copies of the lists and
 * checks each id again before calling, because a callback may change them. Nothing here locks the
 * lists, so registration and dispatch belong on one thread.
 */
#include "tests/host/strict/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace strict
{

using namespace Steinberg;

// Steady time keeps due times valid when the wall clock is changed; only differences between
// readings mean anything.
std::uint64_t nowMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

tresult PLUGIN_API RunLoop::queryInterface(const TUID queried, void** object)
{
    // On a match the macro returns from this function, so the lines after both are reached only
    // for an unknown interface.
    STRICT_ANSWER(Linux::IRunLoop)
    STRICT_ANSWER(FUnknown)
    *object = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API RunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (callReachesReleased("run loop", "registerEventHandler"))
        return kResultFalse;
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;
    // Held as the SDK's smart pointers hold it: a reference for each registration.
    handler->addRef();
    handlers.push_back({ handler, fd, nextId++ });
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterEventHandler(Linux::IEventHandler* handler)
{
    if (callReachesReleased("run loop", "unregisterEventHandler"))
        return kResultFalse;
    std::vector<EventRegistration> removed;
    for (auto it = handlers.begin(); it != handlers.end();)
    {
        // With one handler on descriptors 5 and 7, everyDescriptor removes both entries; otherwise
        // only the earlier registration goes and the other stays live.
        if (it->handler == handler && (removed.empty() || unregistering == Unregistering::everyDescriptor))
        {
            removed.push_back(*it);
            it = handlers.erase(it);
        }
        else
            ++it;
    }
    // References go back only once the list is final, since a release may destroy the handler and
    // run plug-in code.
    for (auto& registration : removed)
        registration.handler->release();
    return removed.empty() ? kResultFalse : kResultOk;
}

tresult PLUGIN_API RunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (callReachesReleased("run loop", "registerTimer"))
        return kResultFalse;
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    handler->addRef();
    // The first tick comes one full interval after registration.
    timers.push_back({ handler, milliseconds, nowMs() + milliseconds, nextId++ });
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
    if (callReachesReleased("run loop", "unregisterTimer"))
        return kResultFalse;
    const auto found = std::find_if(timers.begin(), timers.end(), [handler](auto& t) { return t.handler == handler; });
    if (found == timers.end())
        return kResultFalse;
    // Erasing invalidates the iterator, so the pointer is taken out first.
    auto* removed = found->handler;
    timers.erase(found);
    removed->release();
    return kResultOk;
}

void RunLoop::watchHostDescriptor(int fd, std::function<void()> onReadable)
{
    hostFd = fd;
    onHostReadable = std::move(onReadable);
}

bool RunLoop::stillRegistered(std::uint64_t id) const
{
    return std::any_of(handlers.begin(), handlers.end(), [id](auto& r) { return r.id == id; })
        || std::any_of(timers.begin(), timers.end(), [id](auto& t) { return t.id == id; });
}

void RunLoop::callHandler(const EventRegistration& registration)
{
    ++callbackCount;
    registration.handler->onFDIsSet(registration.fd);
}

void RunLoop::callTimer(TimerRegistration& registration, std::uint64_t now)
{
    ++callbackCount;
    // Set before the call, since onTimer may unregister this timer and leave the reference
    // dangling. Counting from now drops missed ticks: a 100 ms timer called at 1350 is next due at
    // 1450, however late it was.
    registration.dueMs = now + registration.intervalMs;
    registration.handler->onTimer();
}

void RunLoop::runOnce(int timeoutMs)
{
    auto now = nowMs();
    // The wait ends at the earliest due time: with a timeout of 50 and a timer due in 20 ms it
    // becomes 20, and an overdue timer makes it 0.
    for (auto& timer : timers)
        timeoutMs = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(timeoutMs),
                                                            timer.dueMs > now ? timer.dueMs - now : 0));

    auto watched = watchedDescriptors();
    poll(watched.data(), watched.size(), timeoutMs);

    // Callbacks may register and unregister (even themselves): the round runs over
    // a copy, and an entry removed meanwhile is never called.
    for (auto& p : watched)
    {
        // poll reports hang-ups and errors without being asked for them.
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        if (p.fd == hostFd)
        {
            onHostReadable();
            continue;
        }
        const auto round = handlers;
        for (auto& registration : round)
            if (registration.fd == p.fd && stillRegistered(registration.id))
                callHandler(registration);
    }

    // Read again because the wait and the callbacks took time; with the earlier reading, the timer
    // that ended the wait would not yet count as due.
    now = nowMs();
    const auto due = timers;
    for (auto& timer : due)
    {
        if (timer.dueMs > now || ! stillRegistered(timer.id))
            continue;
        // Searched by id because earlier callbacks may have moved the entries; the check above
        // guarantees a match.
        auto live = std::find_if(timers.begin(), timers.end(), [&](auto& t) { return t.id == timer.id; });
        callTimer(*live, now);
    }
}

std::vector<pollfd> RunLoop::watchedDescriptors() const
{
    std::vector<pollfd> watched;
    if (hostFd >= 0)
        watched.push_back({ hostFd, POLLIN, 0 });
    for (auto& registration : handlers)
        if (std::none_of(watched.begin(), watched.end(), [&](auto& p) { return p.fd == registration.fd; }))
            watched.push_back({ registration.fd, POLLIN, 0 });
    return watched;
}

// Quiet means that no watched descriptor has anything pending; timers don't count, though runOnce
// still fires those due. The deadline is tested between rounds, so a long callback can overrun it.
bool RunLoop::runUntilQuiet(int timeoutMs)
{
    const auto end = nowMs() + static_cast<std::uint64_t>(timeoutMs);
    for (;;)
    {
        auto watched = watchedDescriptors();
        if (poll(watched.data(), watched.size(), 0) == 0)
            return true;
        if (nowMs() >= end)
            return false;
        runOnce(0);
    }
}

std::vector<std::string> RunLoop::registrations() const
{
    std::vector<std::string> lines;
    char line[128];
    for (auto& registration : handlers)
    {
        std::snprintf(line, sizeof(line), "event handler %p on descriptor %d",
                      static_cast<void*>(registration.handler), registration.fd);
        lines.emplace_back(line);
    }
    for (auto& timer : timers)
    {
        std::snprintf(line, sizeof(line), "timer %p every %llu ms", static_cast<void*>(timer.handler),
                      static_cast<unsigned long long>(timer.intervalMs));
        lines.emplace_back(line);
    }
    return lines;
}

// Calls handlers whether or not their descriptor is readable, and timers before they are due,
// which also restarts their interval.
void RunLoop::callEveryRegistration()
{
    const auto round = handlers;
    for (auto& registration : round)
        if (stillRegistered(registration.id))
            callHandler(registration);
    const auto now = nowMs();
    const auto due = timers;
    for (auto& timer : due)
    {
        auto live = std::find_if(timers.begin(), timers.end(), [&](auto& t) { return t.id == timer.id; });
        if (live != timers.end())
            callTimer(*live, now);
    }
}

} // namespace strict

// The window interfaces' identifiers, which no source of the SDK's defines.
namespace Steinberg
{
DEF_CLASS_IID(IPlugView)
DEF_CLASS_IID(IPlugFrame)
DEF_CLASS_IID(IPlugViewContentScaleSupport)
namespace Linux
{
DEF_CLASS_IID(IRunLoop)
DEF_CLASS_IID(IEventHandler)
DEF_CLASS_IID(ITimerHandler)
} // namespace Linux
} // namespace Steinberg
