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
#include "tests/support/BareLv2.h"
#include "tests/support/WindowControls.h"
#include "tests/support/XDisplay.h"

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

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

// The LV2 plug-in instantiated without host features, its parameter control
// ports connected.
class Lv2Run : public testing::TestWithParam<Lv2Plugin>
{
protected:
    static constexpr uint32_t frames = 512;
    static constexpr uint32_t firstParameterPort = 9;

    void SetUp() override
    {
        lv2 = std::make_unique<BareLv2Instance>(juce::File(GetParam().bundle), GetParam().library, rate, input, output);
        ASSERT_TRUE(lv2->loaded()) << lv2->error;
        for (int p = 0; p < GetParam().parameterPorts; ++p)
            lv2->connect(firstParameterPort + static_cast<uint32_t>(p), &ports[static_cast<size_t>(p)]);
    }

    void TearDown() override { lv2.reset(); }

    bool outputIsInput() const
    {
        for (int c = 0; c < 2; ++c)
            if (std::memcmp(output.getReadPointer(c), input.getReadPointer(c), sizeof(float) * frames) != 0)
                return false;
        return true;
    }

    juce::AudioBuffer<float> input { 2, frames }, output { 2, frames };
    // threshold, ratio, attack, release, makeUp, mix, scHpf at their defaults
    std::array<float, 7> ports { -10.0f, 1.0f, 4.0f, 4.0f, 0.0f, 100.0f, 0.0f };
    std::unique_ptr<BareLv2Instance> lv2;
};
} // namespace

// The host's audio thread: blocks where every control port moved, and blocks
// where none did, each armed from the call into run() to its return. A
// member of the link is connected throughout and sends its meters, so a
// console's link is busy while its audio runs.
TEST_P(Lv2Run, RunNeverAllocatesOrLocksWithOrWithoutChangedPortsWhileAMemberSends)
{
    ASSERT_TRUE(lv2 != nullptr && lv2->loaded());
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
                lv2->run(frames);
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
namespace
{
// What a window wrote to each port, kept by the host for its audio thread.
class PortWrites
{
public:
    PortWrites()
    {
        for (auto& v : values)
            v = nan;
    }

    // The last value written to a port, NaN before any.
    float last(uint32_t port) const { return port < values.size() ? values[port].load() : nan; }

    static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto& values = static_cast<PortWrites*>(controller)->values;
        if (protocol == 0 && size == sizeof(float) && port < values.size())
            values[port] = *static_cast<const float*>(buffer);
    }

private:
    static constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    std::array<std::atomic<float>, 32> values;
};

// The plug-in's window as an LV2 host embeds it: instantiated through the
// library's lv2ui_descriptor on a private X server, with access to the
// instance, its events processed by the host's idle calls on this thread,
// and its port writes kept for the host's audio thread, as jalv does.
class Lv2Window
{
public:
    Lv2Window(void* library, LV2_Handle instance, const juce::String& bundlePath, const XDisplay& x, PortWrites& writes)
    {
        const auto descriptorOf = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
        descriptor = descriptorOf != nullptr ? descriptorOf(0) : nullptr;
        handleXErrorsAsAToolkit();
        const auto root = rootWindow(x);
        if (descriptor == nullptr || root == 0)
            return;
        const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, instance };
        const LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*>(root) };
        const LV2_Feature* features[] { &instanceAccess, &parent, nullptr };
        LV2UI_Widget widget = nullptr;
        ui = descriptor->instantiate(descriptor, pluginUri, bundlePath.toRawUTF8(), &PortWrites::write, &writes, &widget,
                                     features);
        const auto* idleInterface = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
        idle = idleInterface != nullptr ? idleInterface->idle : nullptr;
    }

    ~Lv2Window()
    {
        if (ui != nullptr)
            descriptor->cleanup(ui);
    }

    Lv2Window(const Lv2Window&) = delete;
    Lv2Window& operator=(const Lv2Window&) = delete;

    bool opened() const { return ui != nullptr && idle != nullptr; }
    void processEvents() { idle(ui); }

private:
    static constexpr const char* pluginUri = "https://orvelle.fr/plugins/quillora";
    // A host's toolkit (GTK, Qt) handles X errors. Xlib's default handler ends
    // the process, and JUCE asks for window manager properties that a server
    // without a window manager lacks.
    static void handleXErrorsAsAToolkit()
    {
        using Handler = int (*)(void*, void*);
        if (auto* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL))
            if (auto* setHandler = reinterpret_cast<Handler (*)(Handler)>(dlsym(x11, "XSetErrorHandler")))
                setHandler([](void*, void*) { return 0; });
    }

    // The X server's root window, the window the plug-in's is made a child of.
    static uintptr_t rootWindow(const XDisplay& x)
    {
        const auto info = x.run({ "xwininfo", "-root" }, XDisplay::startTimeoutMs).output;
        return static_cast<uintptr_t>(info.fromFirstOccurrenceOf("Window id: 0x", false, false).upToFirstOccurrenceOf(" ", false, false).getHexValue64());
    }

    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle ui = nullptr;
    int (*idle)(LV2UI_Handle) = nullptr;
};

// DISPLAY set for the plug-in's window, as the host's own was; restored after.
struct DisplayFor
{
    explicit DisplayFor(const juce::String& name)
    {
        if (const auto* value = std::getenv("DISPLAY"))
            before = value;
        setenv("DISPLAY", name.toRawUTF8(), 1);
    }
    ~DisplayFor()
    {
        if (before.has_value())
            setenv("DISPLAY", before->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    std::optional<std::string> before;
};

// The plug-in's X server outlives the instance, whose window system keeps its
// connection until the plug-in's last instance is gone.
class Lv2RunWithWindow : public Lv2Run
{
protected:
    void TearDown() override
    {
        Lv2Run::TearDown();
        display.reset();
        x.reset();
    }

    std::unique_ptr<XDisplay> x = std::make_unique<XDisplay>();
    std::unique_ptr<DisplayFor> display = std::make_unique<DisplayFor>(x->display());
};
} // namespace

// The host's audio thread runs blocks, with and without changed ports, while
// the window is open, while a real drag turns the threshold knob (its listeners
// and its timer telling the host run on this thread meanwhile) and while the
// window closes. The threshold's port takes what the window wrote, as a host
// passes it on.
TEST_P(Lv2RunWithWindow, RunNeverAllocatesOrLocksWithTheWindowOpenAndAKnobDragged)
{
    ASSERT_TRUE(lv2 != nullptr && lv2->loaded());
    ASSERT_TRUE(x->ready());
    constexpr int windowTimeoutMs = 120000;
    constexpr uint32_t thresholdPort = firstParameterPort;
    PortWrites writes;
    auto window = std::make_unique<Lv2Window>(lv2->library, lv2->instance, juce::File(QUILLORA_LV2_BUNDLE).getFullPathName() + "/", *x, writes);
    ASSERT_TRUE(window->opened());

    realtimeTrap::reset();
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio([&] {
        juce::Random random(5);
        for (int block = 0; ! stop; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (uint32_t n = 0; n < frames; ++n)
                    input.setSample(c, static_cast<int>(n), (random.nextFloat() * 2.0f - 1.0f) * 0.9f);
            if (const auto fromWindow = writes.last(thresholdPort); ! std::isnan(fromWindow))
                ports[0] = fromWindow;
            if (block % 2 == 0)
            {
                ports[1] = static_cast<float>(random.nextInt(3));
                ports[4] = 20.0f * random.nextFloat();
                ports[5] = static_cast<float>(random.nextInt(101));
            }
            {
                realtimeTrap::Armed armed;
                lv2->run(frames);
            }
            ++blocks;
        }
    });

    // The hand: once the knob is on screen, it drags it up.
    std::atomic<bool> dragged { false }, handDone { false };
    std::atomic<int> blocksBeforeDrag { 0 };
    std::thread hand([&] {
        const auto knob = thresholdKnobInWindow;
        const auto shown = waitUntil([&] { return x->screenshot().getPixelAt(knob.x, knob.y) != juce::Colours::black; }, windowTimeoutMs);
        blocksBeforeDrag = blocks.load();
        dragged = shown && x->drag(knob, { 0, -10 }, 6);
        handDone = true;
    });
    const auto dragDone = waitUntil([&] { window->processEvents(); return handDone.load(); }, windowTimeoutMs);
    const auto toldHost = waitUntil([&] { window->processEvents(); return writes.last(thresholdPort) > -10.0f; }, windowTimeoutMs);
    hand.join();
    const auto blocksAfterDrag = blocks.load();
    window.reset();
    waitUntil([&] { return blocks > blocksAfterDrag; }, windowTimeoutMs);
    stop = true;
    audio.join();

    EXPECT_TRUE(dragDone && dragged) << "the knob never showed, or xdotool failed";
    EXPECT_TRUE(toldHost) << "the window never wrote the dragged threshold to its port";
    EXPECT_GT(blocksAfterDrag, blocksBeforeDrag.load()) << "no block ran while the knob was dragged";
    EXPECT_EQ(realtimeTrap::violations(), 0) << "first: " << realtimeTrap::firstViolation();
}

// The console's window has no knob to drag.
INSTANTIATE_TEST_SUITE_P(Plugins, Lv2RunWithWindow, testing::Values(lv2Plugins().front()),
                         [](const testing::TestParamInfo<Lv2Plugin>& p) { return std::string(p.param.name); });
#endif
