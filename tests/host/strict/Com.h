#pragma once

// Reference counting for the host's own VST3 objects. An object whose count
// reaches zero is not freed but marked released: the host outlives its
// plug-ins, so a late call from a plug-in is caught and reported instead of
// landing in freed memory.
#include "pluginterfaces/base/funknown.h"

#include <atomic>
#include <cstdio>

// VST3 interfaces have no virtual destructor on purpose: objects go with release().
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace strict
{

// Calls that reached a host object after its last reference was given back.
inline std::atomic<int> callsToReleasedObjects { 0 };

template <typename Derived>
class RefCounted
{
public:
    bool released() const { return references.load() == 0; }

    // Reports a call reaching this object once it is released; true when it did.
    bool callReachesReleased(const char* object, const char* call) const
    {
        if (! released() && ! retired)
            return false;
        ++callsToReleasedObjects;
        std::printf("FAULT call to a released %s: %s\n", object, call);
        std::fflush(stdout);
        return true;
    }

    // The host has given this object up (a frame after setFrame(nullptr)):
    // further calls are faults even while a plug-in still counts a reference.
    void retire() { retired = true; }

protected:
    std::atomic<Steinberg::uint32> references { 1 };
    bool retired = false;
};

} // namespace strict

#define STRICT_REFCOUNT(Class)                                                           \
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }              \
    Steinberg::uint32 PLUGIN_API release() override                                      \
    {                                                                                    \
        if (references.load() == 0)                                                      \
        {                                                                                \
            callReachesReleased(#Class, "release");                                      \
            return 0;                                                                    \
        }                                                                                \
        return --references;                                                             \
    }

// Answers queryInterface for the interfaces listed, adding a reference.
#define STRICT_ANSWER(Interface)                                                         \
    if (Steinberg::FUnknownPrivate::iidEqual(queried, Interface::iid))                       \
    {                                                                                    \
        addRef();                                                                        \
        *object = static_cast<Interface*>(this);                                         \
        return Steinberg::kResultOk;                                                     \
    }
