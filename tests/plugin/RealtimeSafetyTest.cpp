#include "plugin/QuilloraProcessor.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"
#include "tests/support/Attente.h"
#include "tests/support/SetParameter.h"
#include "tests/support/RealtimeTrap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>
#include <vector>

#ifdef QUILLORA_LV2_BUNDLE
#include <lv2/core/lv2.h>

#include <dlfcn.h>
#endif

namespace
{
constexpr double rate = 48000.0;
} // namespace

TEST(RealtimeTrap, CatchesAllocationsLocksAndSystemCalls)
{
    realtimeTrap::reset();
    {
        realtimeTrap::Armed armed;
        static int* volatile allocated;
        allocated = new int(3);
        delete allocated;
        std::mutex mutex;
        const std::lock_guard<std::mutex> lock(mutex);
        std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(1));
    }
    EXPECT_GE(realtimeTrap::violations(), 5);
    EXPECT_EQ(realtimeTrap::firstViolation(), "operator new");
    realtimeTrap::reset();
}

// The audio thread of a host: blocks of every size while the Auto setting
// listens, the message thread moves every parameter and the host automates
// between blocks.
TEST(RealtimeSafety, ProcessBlockNeverAllocatesOrLocks)
{
    QuilloraProcessor processor;
    processor.prepareToPlay(rate, 512);
    processor.autoReglage.cliquer(&processor.gestes);
    ASSERT_EQ(processor.autoReglage.getEtat(), orvelle::autoreglage::Auto::ecoute);
    realtimeTrap::reset();

    std::atomic<bool> running { true };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        juce::Random random(1);
        auto& threshold = *processor.arbreParametres.getParameter("threshold");
        for (int block = 0; block < 4000; ++block)
        {
            const int length = 1 + random.nextInt(512);
            buffer.setSize(2, length, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < length; ++n)
                    buffer.setSample(c, n, (random.nextFloat() * 2.0f - 1.0f) * (block % 7 == 0 ? 0.0f : 0.9f));

            // Host automation arrives outside the plug-in's processing call.
            threshold.setValueNotifyingHost(random.nextFloat());

            realtimeTrap::Armed armed;
            processor.processBlock(buffer, midi);
        }
        running = false;
    });

    juce::Random random(2);
    while (running)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost(random.nextFloat());
        std::this_thread::yield();
    }
    audio.join();

    EXPECT_EQ(realtimeTrap::violations(), 0) << "first: " << realtimeTrap::firstViolation();
    EXPECT_EQ(processor.autoReglage.getEcrits(), processor.autoReglage.getLongueurCapture()); // it did record
}

TEST(RealtimeSafety, MonoBlocksNeverAllocateOrLock)
{
    QuilloraProcessor processor;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(juce::AudioChannelSet::mono());
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    ASSERT_TRUE(processor.setBusesLayout(mono));
    processor.prepareToPlay(rate, 256);
    setParameter(processor, "scHpf", 2.0f);
    setParameter(processor, "mix", 50.0f);
    realtimeTrap::reset();

    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(1, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 500; ++block)
        {
            for (int n = 0; n < 256; ++n)
                buffer.setSample(0, n, std::sin(static_cast<float>(block * 256 + n) * 0.01f));
            realtimeTrap::Armed armed;
            processor.processBlock(buffer, midi);
        }
    });
    audio.join();
    EXPECT_EQ(realtimeTrap::violations(), 0) << "first: " << realtimeTrap::firstViolation();
}

#ifdef QUILLORA_LV2_BUNDLE
namespace
{
// A built LV2 plug-in: its library, how many parameter control ports follow
// its audio ports, and whether its output must be its input, bit for bit.
struct Lv2Plugin
{
    const char* name;
    const char* bundle;
    const char* library;
    int parameterPorts;
    bool passesThrough;
};

std::vector<Lv2Plugin> lv2Plugins()
{
    std::vector<Lv2Plugin> plugins { { "Quillora", QUILLORA_LV2_BUNDLE, "libQuillora.so", 7, false } };
#ifdef QUILLORA_CONSOLE_LV2
    plugins.push_back({ "Console", QUILLORA_CONSOLE_LV2, "libQuilloraConsole.so", 0, true });
#endif
    return plugins;
}

// The LV2 plug-in's library as a host loads it, instantiated without host
// features (as lv2apply does), its audio ports and its parameter control
// ports connected.
class Lv2Run : public testing::TestWithParam<Lv2Plugin>
{
protected:
    static constexpr uint32_t frames = 512;
    static constexpr uint32_t firstParameterPort = 9;

    void SetUp() override
    {
        const juce::File bundle(GetParam().bundle);
        library = dlopen(bundle.getChildFile(GetParam().library).getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto descriptorOf = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
        ASSERT_NE(descriptorOf, nullptr);
        descriptor = descriptorOf(0);
        ASSERT_NE(descriptor, nullptr);
        const auto bundlePath = bundle.getFullPathName() + "/";
        instance = descriptor->instantiate(descriptor, rate, bundlePath.toRawUTF8(), nullptr);
        ASSERT_NE(instance, nullptr);
        for (uint32_t port = 0; port < 2; ++port)
        {
            descriptor->connect_port(instance, port, input.getWritePointer(static_cast<int>(port)));
            descriptor->connect_port(instance, port + 2, output.getWritePointer(static_cast<int>(port)));
        }
        for (int p = 0; p < GetParam().parameterPorts; ++p)
            descriptor->connect_port(instance, firstParameterPort + static_cast<uint32_t>(p), &ports[static_cast<size_t>(p)]);
        descriptor->activate(instance);
    }

    void TearDown() override
    {
        if (instance != nullptr)
        {
            descriptor->deactivate(instance);
            descriptor->cleanup(instance);
        }
        if (library != nullptr)
            dlclose(library);
    }

    bool outputIsInput() const
    {
        for (int c = 0; c < 2; ++c)
            if (std::memcmp(output.getReadPointer(c), input.getReadPointer(c), sizeof(float) * frames) != 0)
                return false;
        return true;
    }

    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle instance = nullptr;
    juce::AudioBuffer<float> input { 2, frames }, output { 2, frames };
    // threshold, ratio, attack, release, makeUp, mix, scHpf at their defaults
    std::array<float, 7> ports { -10.0f, 1.0f, 4.0f, 4.0f, 0.0f, 100.0f, 0.0f };
};
} // namespace

// The host's audio thread: blocks where every control port moved, and blocks
// where none did, each armed from the call into run() to its return. A
// member of the link is connected throughout and sends its meters, so a
// console's link is busy while its audio runs.
TEST_P(Lv2Run, RunNeverAllocatesOrLocksWithOrWithoutChangedPortsWhileAMemberSends)
{
    ASSERT_NE(instance, nullptr);
    // A console leads the link from its instantiation; the member joins it. A
    // compressor does not lead, and the member then finds no leader: no matter.
    orvelle::reseau::Membre membre("Quillora", "plugin", "1.0.0");
    membre.startThread(juce::Thread::Priority::low);
    constexpr int joinTimeoutMs = 60000;
    if (GetParam().passesThrough)
    {
        ASSERT_TRUE(attendreQue([&] { return membre.estRelie(); }, joinTimeoutMs)) << "the member never joined the console";
    }

    realtimeTrap::reset();
    std::atomic<bool> running { true };
    int changedBlocks = 0;
    std::thread audio([&] {
        juce::Random random(3);
        for (int block = 0; block < 2000; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (uint32_t n = 0; n < frames; ++n)
                    input.setSample(c, static_cast<int>(n), (random.nextFloat() * 2.0f - 1.0f) * 0.9f);
            if (block % 2 == 0)
            {
                ports[0] = -30.0f + 36.0f * random.nextFloat();
                ports[1] = static_cast<float>(random.nextInt(3));
                ports[4] = 20.0f * random.nextFloat();
                ports[5] = static_cast<float>(random.nextInt(101));
            }
            {
                realtimeTrap::Armed armed;
                descriptor->run(instance, frames);
            }
            if (! outputIsInput())
                ++changedBlocks;
        }
        running = false;
    });
    while (running)
    {
        membre.envoyer(orvelle::reseau::objet({ { "type", "mesures" }, { "reduction", -3.0 }, { "entree", -12.0 } }));
        pomper(2);
    }
    audio.join();
    EXPECT_EQ(realtimeTrap::violations(), 0) << "first: " << realtimeTrap::firstViolation();
    if (GetParam().passesThrough)
    {
        EXPECT_EQ(changedBlocks, 0) << "the audio did not pass through untouched";
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, Lv2Run, testing::ValuesIn(lv2Plugins()),
                         [](const testing::TestParamInfo<Lv2Plugin>& p) { return std::string(p.param.name); });
#endif
