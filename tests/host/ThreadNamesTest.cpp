// The threads the built plug-ins start in a host's process, as Linux shows
// them: each under a name of its own, never under the host's.
#include "tests/host/HostedQuillora.h"
#include "tests/support/Attente.h"
#include "tests/support/ThreadNames.h"

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Formats, PluginThreads,
                         testing::Values(FormatCase { "Vst3", [] { return std::unique_ptr<Instance>(new Vst3Instance); } }
#ifdef QUILLORA_LV2_LIBRARY
                                         ,
                                         FormatCase { "Lv2", [] { return std::unique_ptr<Instance>(new Lv2Instance); } }
#endif
                                         ),
                         [](const testing::TestParamInfo<FormatCase>& tested) { return tested.param.name; });
