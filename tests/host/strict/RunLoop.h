#pragma once

// The host side of a Linux VST3 window: a run loop of its own (file
// descriptors and timers that plug-ins register, served by poll), written on
// the VST3 SDK interfaces only. Each way in which real hosts differ is a
// setting, so that one plug-in can be tried against all of them.
#include "tests/host/strict/Com.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <poll.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace strict
{

// How unregisterEventHandler treats a handler registered for several descriptors.
enum class Unregistering
{
    everyDescriptor,  // one call removes all its registrations
    oneDescriptorACall  // one call removes its oldest registration only
};

class RunLoop final : public Steinberg::Linux::IRunLoop, public RefCounted<RunLoop>
{
public:
    explicit RunLoop(Unregistering mode) : unregistering(mode) {}

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    STRICT_REFCOUNT(RunLoop)

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    // The host's own descriptor (its X connection), served before the plug-in's.
    void watchHostDescriptor(int fd, std::function<void()> onReadable);

    // Waits at most timeoutMs for descriptors or timers, then calls whoever is due.
    void runOnce(int timeoutMs);

    // Serves descriptors until none is readable: what reached the plug-in (and
    // the host) so far is handled. Timers run as they fall due. False if the
    // descriptors never went quiet within the time.
    bool runUntilQuiet(int timeoutMs);

    // What plug-ins still hold registered, one line each.
    std::vector<std::string> registrations() const;

    // Calls every handler and timer still registered, as the next event or tick
    // would: a host that keeps running does exactly this.
    void callEveryRegistration();

    // Callbacks made into plug-in handlers and timers since the start.
    std::uint64_t callbacks() const { return callbackCount; }

private:
    struct EventRegistration
    {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
        std::uint64_t id;
    };
    struct TimerRegistration
    {
        Steinberg::Linux::ITimerHandler* handler;
        std::uint64_t intervalMs;
        std::uint64_t dueMs;
        std::uint64_t id;
    };

    bool stillRegistered(std::uint64_t id) const;
    std::vector<pollfd> watchedDescriptors() const;
    void callHandler(const EventRegistration& registration);
    void callTimer(TimerRegistration& registration, std::uint64_t nowMs);

    Unregistering unregistering;
    std::vector<EventRegistration> handlers;
    std::vector<TimerRegistration> timers;
    int hostFd = -1;
    std::function<void()> onHostReadable;
    std::uint64_t nextId = 1;
    std::uint64_t callbackCount = 0;
};

std::uint64_t nowMs();

} // namespace strict
