// The threads the built plug-ins start in a host's process, as Linux shows
// them: each under a name of its own, never under the host's.
#include "tests/host/HostedQuillora.h"
#include "tests/support/Attente.h"
#include "tests/support/ThreadNames.h"

#include <gtest/gtest.h>

#include <iostream>

#ifdef QUILLORA_LV2_LIBRARY
#include <lv2/core/lv2.h>

#include <dlfcn.h>
#endif

namespace
{
constexpr int namedWithinMs = 5000; // a thread names itself once it runs

// One instance of a format, alive for the object's life.
struct Instance
{
    virtual ~Instance() = default;
};

struct Vst3Instance : Instance
{
    std::unique_ptr<juce::AudioPluginInstance> plugin = hosted::loadQuillora();
};

#ifdef QUILLORA_LV2_LIBRARY
// The LV2 library as a host loads it, instantiated without host features.
struct Lv2Instance : Instance
{
    Lv2Instance()
    {
        library = dlopen(QUILLORA_LV2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        const auto descriptorOf = library != nullptr ? reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor")) : nullptr;
        descriptor = descriptorOf != nullptr ? descriptorOf(0) : nullptr;
        const auto bundle = juce::File(QUILLORA_LV2_LIBRARY).getParentDirectory().getFullPathName() + "/";
        if (descriptor != nullptr)
            handle = descriptor->instantiate(descriptor, hosted::rate, bundle.toRawUTF8(), nullptr);
        EXPECT_NE(handle, nullptr);
    }

    ~Lv2Instance() override
    {
        if (handle != nullptr)
            descriptor->cleanup(handle);
        if (library != nullptr)
            dlclose(library);
    }

    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
};
#endif

struct FormatCase
{
    const char* name;
    std::unique_ptr<Instance> (*create)();
};

void PrintTo(const FormatCase& tested, std::ostream* out) { *out << tested.name; }

class PluginThreads : public testing::TestWithParam<FormatCase>
{
};
} // namespace

TEST_P(PluginThreads, EveryThreadShowsItsOwnName)
{
    const auto instance = GetParam().create();
    juce::StringArray unnamed;
    EXPECT_TRUE(attendreQue([&] { return (unnamed = threadsShowingTheProcessName()).isEmpty(); }, namedWithinMs))
        << unnamed.joinIntoString(", ") << " among " << linuxThreadNames().joinIntoString(", ");
}

// The wake-ups a second of every thread of this process over a span.
double wakeUpsPerSecond(double spanSeconds)
{
    const auto before = threadWakeUps().value_or(0);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep(static_cast<int>(spanSeconds * 1000.0)); // the span counted, not a wait for a state
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return static_cast<double>(threadWakeUps().value_or(0) - before) / seconds;
}

// Loaded, with no window, no audio and no leader, the instances wake the process's
// threads no more than a few times a second all together, plus once per instance:
// their timers share one tick, their link one thread. Each span is a fresh look
// while they settle (their parameters' flush slows to twice a second over about
// six seconds). A timer of each instance's own adds a few wake-ups a second per
// instance, and a message thread polling every millisecond about a thousand.
TEST_P(PluginThreads, AtRestTheProcessWakesAtMostTwentyTimesASecondPlusOncePerInstance)
{
    constexpr int instances = 32;
    constexpr double spanSeconds = 2.0, mostPerSecond = 20.0 + instances;
    constexpr int settleMs = 60000;
    const auto emptyHost = wakeUpsPerSecond(spanSeconds);
    std::vector<std::unique_ptr<Instance>> loaded;
    for (int i = 0; i < instances; ++i)
        loaded.push_back(GetParam().create());
    ASSERT_TRUE(attendreQue([] { return threadWakeUps("JUCE Plugin Msg").has_value(); }, namedWithinMs))
        << linuxThreadNames().joinIntoString(", ");
    double perSecond = 0.0;
    EXPECT_TRUE(attendreQue([&] { return (perSecond = wakeUpsPerSecond(spanSeconds) - emptyHost) <= mostPerSecond; }, settleMs))
        << perSecond << " wake-ups a second above the empty host's " << emptyHost << " with " << instances << " instances";
    std::cout << "The process's threads: " << perSecond << " wake-ups a second above the empty host's " << emptyHost
              << " with " << instances << " instances\n";
}

INSTANTIATE_TEST_SUITE_P(Formats, PluginThreads,
                         testing::Values(FormatCase { "Vst3", [] { return std::unique_ptr<Instance>(new Vst3Instance); } }
#ifdef QUILLORA_LV2_LIBRARY
                                         ,
                                         FormatCase { "Lv2", [] { return std::unique_ptr<Instance>(new Lv2Instance); } }
#endif
                                         ),
                         [](const testing::TestParamInfo<FormatCase>& tested) { return tested.param.name; });
