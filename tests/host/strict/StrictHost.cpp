// A strict VST3 host for Linux, not built on JUCE: it loads a bundle, runs its
// audio, opens its window into an X11 window of its own and serves it from its
// own run loop, in the call order its switches choose. After every close it
// checks that nothing of the plug-in is left in the run loop and that no call
// reached an object the host had given up.
//
// Lines it prints: "FAULT ..." for each fault found, "window ..." once a
// window is on screen, "parent W H view W H" after each size the host gives
// its window, "edit ..." for each edit reaching the component handler,
// "callbacks-per-second ..." when asked. Exit status: 0 clean, 1 unusable
// arguments or bundle, 2 faults found, 3 an X error, 4 an exception out of
// the plug-in.
#include "tests/editor/RessourcesX.h"
#include "tests/host/strict/RunLoop.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <exception>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;

namespace strict
{

enum ExitStatus
{
    clean = 0,
    unusable = 1,
    faultsFound = 2,
    xError = 3,
    exceptionOut = 4
};

struct Size
{
    int width;
    int height;
};

// What the frame does with a plug-in's resizeView().
enum class ResizeAnswer
{
    honour,  // at once: the parent resized and onSize() called before it returns
    refuse,
    later    // accepted; the host's next layout sizes the parent from getSize() (a GTK queue_resize)
};

// How the host's window holds the plug-in's.
enum class Embedding
{
    plain,  // the plug-in's window is left alone
    socket  // kept at the parent's size, as a GTK socket keeps the window embedded in it
};

// What the host tells the view when its window takes a size.
enum class SizeCalls
{
    none,
    onSize,     // onSize() with the parent's size, resizable view or not
    constraint  // checkSizeConstraint() with it, then onSize() with what the view answers
};

enum class Hiding
{
    none,
    iconify,  // through the window manager, as a minimise button does
    unmap     // the host hides its window itself
};

// The call orders and answers on which real hosts differ.
struct Behaviour
{
    bool frameNullBeforeRemoved = false;   // setFrame(nullptr), then removed()
    Unregistering unregistering = Unregistering::everyDescriptor;
    bool closeInsideCallback = false;      // the close runs inside a run-loop timer callback
    bool parentDestroyedFirst = false;     // the host's X window goes before removed()
    bool newViewEachTime = true;           // or the same view attached again
    float scale = 1.0f;
    bool scaleAfterAttached = false;
    ResizeAnswer resizeAnswer = ResizeAnswer::honour;
    std::optional<Size> parentAtAttach;    // the parent's size at attached(), grown to the view's after
    Embedding embedding = Embedding::plain;
    SizeCalls sizeCalls = SizeCalls::none;
    std::vector<Size> parentSizes;         // given to the open window in turn, then the view's own
    Hiding hiding = Hiding::none;
    bool releaseWithoutRemoved = false;
    bool terminateWithWindowOpen = false;
    int cycles = 1;
    bool silence = false;                  // audio of zeros instead of a tone
    std::string holdUntilFile;             // keeps the window open until this file exists
    int holdMaxMs = 120000;
    int restMeasureMs = 0;                 // counts run-loop callbacks at rest over this time
    int resourcesEvery = 0;                // prints the process's resources every so many cycles
};

int faults = 0;

// Entries of a folder of /proc, such as the process's threads or descriptors.
long entriesIn(const char* folder)
{
    long count = 0;
    if (DIR* d = opendir(folder))
    {
        while (const dirent* e = readdir(d))
            count += e->d_name[0] != '.' ? 1 : 0;
        closedir(d);
    }
    return count;
}

long residentKilobytes()
{
    long kilobytes = -1;
    if (FILE* status = std::fopen("/proc/self/status", "r"))
    {
        char line[256];
        while (std::fgets(line, sizeof(line), status) != nullptr)
            if (std::sscanf(line, "VmRSS: %ld kB", &kilobytes) == 1)
                break;
        std::fclose(status);
    }
    return kilobytes;
}

void printResources(int cycle)
{
    std::printf("resources cycle %d rss-kb %ld threads %ld fds %ld x-resources %ld\n", cycle, residentKilobytes(),
                entriesIn("/proc/self/task"), entriesIn("/proc/self/fd"), ressourcesXDuProcessus());
    std::fflush(stdout);
}

void fault(const std::string& what)
{
    ++faults;
    std::printf("FAULT %s\n", what.c_str());
    std::fflush(stdout);
}

[[noreturn]] void exceptionOutOfThePlugin(const char* what)
{
    std::printf("FAULT an exception left the plug-in: %s\n", what);
    std::fflush(stdout);
    _exit(exceptionOut);
}

// As a GTK host does, an X error ends the process: a plug-in must cause none.
int onXError(Display* display, XErrorEvent* error)
{
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof(text));
    std::printf("X error: %s (request %d.%d, resource 0x%lx)\n", text, error->request_code, error->minor_code,
                error->resourceid);
    std::fflush(stdout);
    _exit(xError);
}

//==============================================================================
// The component handler: edits from the window, printed in the order they come.
class ComponentHandler final : public Vst::IComponentHandler, public RefCounted<ComponentHandler>
{
public:
    tresult PLUGIN_API queryInterface(const TUID queried, void** object) override
    {
        STRICT_ANSWER(Vst::IComponentHandler)
        STRICT_ANSWER(FUnknown)
        *object = nullptr;
        return kNoInterface;
    }
    STRICT_REFCOUNT(ComponentHandler)

    tresult PLUGIN_API beginEdit(Vst::ParamID id) override { return print("begin", id); }
    tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue value) override
    {
        if (callReachesReleased("component handler", "performEdit"))
            return kResultFalse;
        std::printf("edit perform %u %.6f\n", id, value);
        std::fflush(stdout);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(Vst::ParamID id) override { return print("end", id); }
    tresult PLUGIN_API restartComponent(int32) override
    {
        return callReachesReleased("component handler", "restartComponent") ? kResultFalse : kResultOk;
    }

private:
    tresult print(const char* what, Vst::ParamID id)
    {
        if (callReachesReleased("component handler", what))
            return kResultFalse;
        std::printf("edit %s %u\n", what, id);
        std::fflush(stdout);
        return kResultOk;
    }
};

//==============================================================================
// The frame of one view: the way to the run loop, and the plug-in's resize
// requests, which the host answers.
class Frame final : public IPlugFrame, public RefCounted<Frame>
{
public:
    using Resizer = std::function<tresult(IPlugView*, ViewRect&)>;
    Frame(RunLoop& l, Resizer r) : loop(l), resizer(std::move(r)) {}

    tresult PLUGIN_API queryInterface(const TUID queried, void** object) override
    {
        *object = nullptr;
        if (callReachesReleased("frame", "queryInterface"))
            return kNoInterface;
        if (FUnknownPrivate::iidEqual(queried, Linux::IRunLoop::iid))
            return loop.queryInterface(queried, object);
        STRICT_ANSWER(IPlugFrame)
        STRICT_ANSWER(FUnknown)
        return kNoInterface;
    }
    STRICT_REFCOUNT(Frame)

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override
    {
        if (callReachesReleased("frame", "resizeView"))
            return kResultFalse;
        if (view == nullptr || size == nullptr || size->getWidth() <= 0 || size->getHeight() <= 0)
            return kInvalidArgument;
        return resizer(view, *size);
    }

private:
    RunLoop& loop;
    Resizer resizer;
};

//==============================================================================
// A stream in memory, for the component's state handed to the controller.
class MemoryStream final : public IBStream, public RefCounted<MemoryStream>
{
public:
    tresult PLUGIN_API queryInterface(const TUID queried, void** object) override
    {
        STRICT_ANSWER(IBStream)
        STRICT_ANSWER(FUnknown)
        *object = nullptr;
        return kNoInterface;
    }
    STRICT_REFCOUNT(MemoryStream)

    tresult PLUGIN_API read(void* buffer, int32 count, int32* done) override
    {
        const auto n = std::min<size_t>(static_cast<size_t>(std::max(count, 0)), bytes.size() - position);
        std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        if (done != nullptr)
            *done = static_cast<int32>(n);
        return kResultOk;
    }
    tresult PLUGIN_API write(void* buffer, int32 count, int32* done) override
    {
        const auto n = static_cast<size_t>(std::max(count, 0));
        if (position + n > bytes.size())
            bytes.resize(position + n);
        std::memcpy(bytes.data() + position, buffer, n);
        position += n;
        if (done != nullptr)
            *done = count;
        return kResultOk;
    }
    tresult PLUGIN_API seek(int64 to, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? static_cast<int64>(position)
                                                                       : static_cast<int64>(bytes.size());
        if (base + to < 0 || base + to > static_cast<int64>(bytes.size()))
            return kResultFalse;
        position = static_cast<size_t>(base + to);
        if (result != nullptr)
            *result = static_cast<int64>(position);
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* result) override
    {
        if (result != nullptr)
            *result = static_cast<int64>(position);
        return kResultOk;
    }

private:
    std::vector<char> bytes;
    size_t position = 0;
};

//==============================================================================
// The plug-in: its module, component and controller, and its audio on a thread of its own.
class Plugin
{
public:
    bool load(const std::string& bundle, Vst::IHostApplication* host, Vst::IComponentHandler* handler)
    {
        const auto name = bundle.substr(bundle.find_last_of('/') + 1);
        const auto library = bundle + "/Contents/x86_64-linux/" + name.substr(0, name.rfind(".vst3")) + ".so";
        module = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (module == nullptr)
            return unusableBecause(dlerror());
        using Entry = bool (*)(void*);
        using GetFactory = IPluginFactory* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(module, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory>(dlsym(module, "GetPluginFactory"));
        if (entry == nullptr || getFactory == nullptr || ! entry(module) || (factory = getFactory()) == nullptr)
            return unusableBecause("no ModuleEntry or GetPluginFactory, or they failed");
        return createComponent(host) && createController(host, handler) && startAudio();
    }

    Vst::IEditController* editController() const { return controller; }

    void stopAudio()
    {
        if (! audioRunning.exchange(false))
            return;
        audioThread.join();
        processor->setProcessing(false);
        component->setActive(false);
    }

    void terminate()
    {
        stopAudio();
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
        release(componentPoint);
        release(controllerPoint);
        if (controller != nullptr)
            controller->terminate();
        if (component != nullptr)
            component->terminate();
        terminated = true;
    }

    void unload()
    {
        if (! terminated)
            terminate();
        release(processor);
        release(controller);
        release(component);
        release(factory);
        if (module != nullptr)
        {
            if (auto exit = reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit")))
                exit();
            dlclose(module);
            module = nullptr;
        }
    }

    bool silence = false;

private:
    static bool unusableBecause(const char* why)
    {
        std::printf("cannot load the plug-in: %s\n", why);
        return false;
    }

    template <typename T>
    static void release(T*& object)
    {
        if (object != nullptr)
            object->release();
        object = nullptr;
    }

    bool createComponent(Vst::IHostApplication* host)
    {
        for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            PClassInfo info;
            if (factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0)
                factory->createInstance(info.cid, Vst::IComponent::iid, reinterpret_cast<void**>(&component));
        }
        if (component == nullptr || component->initialize(host) != kResultOk
            || component->queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor)) != kResultOk)
            return unusableBecause("no audio effect component");
        return true;
    }

    bool createController(Vst::IHostApplication* host, Vst::IComponentHandler* handler)
    {
        TUID controllerId;
        if (component->queryInterface(Vst::IEditController::iid, reinterpret_cast<void**>(&controller)) != kResultOk)
        {
            if (component->getControllerClassId(controllerId) != kResultOk
                || factory->createInstance(controllerId, Vst::IEditController::iid, reinterpret_cast<void**>(&controller))
                       != kResultOk
                || controller->initialize(host) != kResultOk)
                return unusableBecause("no edit controller");
        }
        component->queryInterface(Vst::IConnectionPoint::iid, reinterpret_cast<void**>(&componentPoint));
        controller->queryInterface(Vst::IConnectionPoint::iid, reinterpret_cast<void**>(&controllerPoint));
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect(controllerPoint);
            controllerPoint->connect(componentPoint);
        }
        MemoryStream state;
        if (component->getState(&state) == kResultOk && state.seek(0, IBStream::kIBSeekSet, nullptr) == kResultOk)
            controller->setComponentState(&state);
        controller->setComponentHandler(handler);
        return true;
    }

    bool startAudio()
    {
        Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
        processor->setBusArrangements(&stereo, 1, &stereo, 1);
        component->activateBus(Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
        if (processor->setupProcessing(setup) != kResultOk || component->setActive(true) != kResultOk)
            return unusableBecause("the component does not start");
        processor->setProcessing(true);
        audioRunning = true;
        audioThread = std::thread([this] { runAudio(); });
        return true;
    }

    // Blocks at the pace of real time, as an audio interface asks for them.
    void runAudio()
    {
        constexpr double toneHz = 220.0, toneLevel = 0.5;
        std::vector<float> in[2], out[2];
        for (int c = 0; c < 2; ++c)
        {
            in[c].assign(blockSize, 0.0f);
            out[c].assign(blockSize, 0.0f);
        }
        float* inputs[2] = { in[0].data(), in[1].data() };
        float* outputs[2] = { out[0].data(), out[1].data() };
        Vst::AudioBusBuffers inBus, outBus;
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = inputs;
        outBus.channelBuffers32 = outputs;
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;

        auto next = std::chrono::steady_clock::now();
        const auto blockTime = std::chrono::microseconds(static_cast<long>(1e6 * blockSize / sampleRate));
        for (long long sample = 0; audioRunning; sample += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
                in[0][static_cast<size_t>(i)] = in[1][static_cast<size_t>(i)] = silence ? 0.0f
                    : static_cast<float>(toneLevel * std::sin(2.0 * M_PI * toneHz * static_cast<double>(sample + i) / sampleRate));
            processor->process(data);
            next += blockTime;
            std::this_thread::sleep_until(next);
        }
    }

    static constexpr int blockSize = 512;
    static constexpr double sampleRate = 48000.0;

    void* module = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    std::atomic<bool> audioRunning { false };
    std::thread audioThread;
    bool terminated = false;
};

//==============================================================================
// A host-side timer in the run loop: runs one action from inside a callback.
class OneShot final : public Linux::ITimerHandler, public RefCounted<OneShot>
{
public:
    explicit OneShot(std::function<void()> a) : action(std::move(a)) {}
    tresult PLUGIN_API queryInterface(const TUID queried, void** object) override
    {
        STRICT_ANSWER(Linux::ITimerHandler)
        STRICT_ANSWER(FUnknown)
        *object = nullptr;
        return kNoInterface;
    }
    STRICT_REFCOUNT(OneShot)
    void PLUGIN_API onTimer() override
    {
        if (auto run = std::move(action))
            run();
    }

private:
    std::function<void()> action;
};

class Host
{
public:
    Host(const Behaviour& b, Display* d) : behaviour(b), display(d), loop(b.unregistering)
    {
        loop.watchHostDescriptor(ConnectionNumber(display), [this] { drainXEvents(); });
    }

    int run(const std::string& bundle)
    {
        plugin.silence = behaviour.silence;
        if (! plugin.load(bundle, &application, &handler))
            return unusable;
        // A C host would abort on an exception from the plug-in; its text says more.
        // The process ends at once: the plug-in's state, and its audio thread, are past saving.
        try
        {
            for (int cycle = 1; cycle <= behaviour.cycles; ++cycle)
                if (! openAndClose(cycle))
                    break;
        }
        catch (const std::exception& e)
        {
            exceptionOutOfThePlugin(e.what());
        }
        catch (...)
        {
            exceptionOutOfThePlugin("not a std::exception");
        }
        if (view != nullptr)
            releaseView();
        plugin.unload();
        checkNothingLeft("after the module is unloaded");
        return faults > 0 || callsToReleasedObjects > 0 ? faultsFound : clean;
    }

private:
    bool openAndClose(int cycle)
    {
        if (view == nullptr)
            view = behaviour.newViewEachTime || cycle == 1 ? plugin.editController()->createView(Vst::ViewType::kEditor)
                                                           : nullptr;
        if (view == nullptr)
        {
            fault("no view to open in cycle " + std::to_string(cycle));
            return false;
        }
        if (! open())
            return false;
        if (cycle == 1 && behaviour.restMeasureMs > 0)
            measureRest();
        if (cycle == 1 && ! behaviour.holdUntilFile.empty())
            hold();
        if (behaviour.terminateWithWindowOpen)
            plugin.terminate();
        if (behaviour.closeInsideCallback)
            closeFromRunLoop();
        else
            close();
        const auto released = view == nullptr;
        checkNothingLeft((released ? "after the view is released, cycle " : "after removed(), cycle ")
                         + std::to_string(cycle));
        // A few rounds, so that whatever the plug-in posted on its way out is served.
        for (int round = 0; round < 5; ++round)
            loop.runOnce(10);
        if (behaviour.resourcesEvery > 0 && cycle % behaviour.resourcesEvery == 0)
            printResources(cycle);
        return ! behaviour.terminateWithWindowOpen;
    }

    bool open()
    {
        ViewRect size;
        if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue
            || view->getSize(&size) != kResultOk)
        {
            fault("the view does not open in an X11 window");
            return false;
        }
        const auto atAttach = behaviour.parentAtAttach.value_or(Size { std::max(size.getWidth(), 1), std::max(size.getHeight(), 1) });
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, static_cast<unsigned>(atAttach.width),
                                     static_cast<unsigned>(atAttach.height), 0, 0, 0);
        XStoreName(display, parent, "strict host");
        XSelectInput(display, parent, StructureNotifyMask | SubstructureNotifyMask);
        XMapWindow(display, parent);
        XSync(display, False);

        frame = new Frame(loop, [this](IPlugView* resized, ViewRect& requested) { return answerResize(resized, requested); });
        if (! behaviour.scaleAfterAttached)
            setScale();
        view->setFrame(frame);
        if (view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID) != kResultTrue)
        {
            fault("attached() refused the host's window");
            return false;
        }
        if (behaviour.scaleAfterAttached)
            setScale();
        view->getSize(&size);
        viewSize = { size.getWidth(), size.getHeight() };
        return embedAsTheHostDoes() && waitForWindow();
    }

    tresult answerResize(IPlugView* resized, ViewRect& requested)
    {
        switch (behaviour.resizeAnswer)
        {
            case ResizeAnswer::refuse: return kResultFalse;
            case ResizeAnswer::later: return kResultTrue;
            case ResizeAnswer::honour: break;
        }
        // At once, inside the plug-in's call: no waiting for a window manager there.
        askParentSize({ requested.getWidth(), requested.getHeight() });
        resized->onSize(&requested);
        return kResultTrue;
    }

    // The sizes and the hiding the switches ask for, each followed until the
    // plug-in has handled it; false once a fault ends the opening.
    bool embedAsTheHostDoes()
    {
        if (behaviour.parentAtAttach)
        {
            if (! giveParentSize(*behaviour.parentAtAttach))
                return false;
            // The host's next layout: the size the view reports now, once it has handled the small parent.
            ViewRect size;
            view->getSize(&size);
            if (! giveParentSize({ std::max(size.getWidth(), 1), std::max(size.getHeight(), 1) }))
                return false;
        }
        if (! behaviour.parentSizes.empty())
        {
            for (const auto& size : behaviour.parentSizes)
                if (! giveParentSize(size))
                    return false;
            if (! giveParentSize(viewSize))
                return false;
        }
        return behaviour.hiding == Hiding::none || hideAndRestore();
    }

    // The host's window takes a size, as the host's layout gives it: the
    // parent first (through the window manager, if any), then the plug-in's
    // window when embedded as in a socket, then the calls to the view.
    bool giveParentSize(Size size)
    {
        if (! resizeParent(size))
            return false;
        ViewRect rect(0, 0, size.width, size.height);
        if (behaviour.sizeCalls == SizeCalls::constraint)
            view->checkSizeConstraint(&rect);
        if (behaviour.sizeCalls != SizeCalls::none)
            view->onSize(&rect);
        if (! loop.runUntilQuiet(quietTimeoutMs))
            fault("the plug-in kept its descriptors busy after the parent became " + describe(size));
        ViewRect reported;
        view->getSize(&reported);
        std::printf("parent %d %d view %d %d\n", size.width, size.height, reported.getWidth(), reported.getHeight());
        std::fflush(stdout);
        return true;
    }

    // The parent resized once it shows the size (a window manager applies it later).
    bool resizeParent(Size size)
    {
        XResizeWindow(display, parent, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
        XSync(display, False);
        if (! serveUntil([&] { return parentSize() == std::pair(size.width, size.height); }, stateTimeoutMs))
        {
            const auto [width, height] = parentSize();
            fault("the parent stayed at " + std::to_string(width) + " x " + std::to_string(height) + " when asked for "
                  + describe(size));
            return false;
        }
        fitEmbeddedChild(size);
        return true;
    }

    void askParentSize(Size size)
    {
        XResizeWindow(display, parent, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
        fitEmbeddedChild(size);
        XSync(display, False);
    }

    void fitEmbeddedChild(Size size)
    {
        if (behaviour.embedding != Embedding::socket)
            return;
        if (const Window child = embeddedChild(); child != 0)
            XMoveResizeWindow(display, child, 0, 0, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
        XSync(display, False);
    }

    // Hides the host's window and shows it again, each time once the X server shows the change.
    bool hideAndRestore()
    {
        if (behaviour.hiding == Hiding::iconify)
            XIconifyWindow(display, parent, DefaultScreen(display));
        else
            XUnmapWindow(display, parent);
        XSync(display, False);
        if (! serveUntil([&] { return ! parentViewable(); }, stateTimeoutMs))
        {
            fault(behaviour.hiding == Hiding::iconify ? "the window manager never iconified the window"
                                                      : "the window never left the screen");
            return false;
        }
        if (! loop.runUntilQuiet(quietTimeoutMs))
            fault("the plug-in kept its descriptors busy while hidden");
        std::printf("hidden\n");
        std::fflush(stdout);
        XMapWindow(display, parent);
        XSync(display, False);
        if (! serveUntil([&] { return parentViewable(); }, stateTimeoutMs))
        {
            fault("the window never came back on screen");
            return false;
        }
        std::printf("restored\n");
        std::fflush(stdout);
        return true;
    }

    static std::string describe(Size size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

    std::pair<int, int> parentSize() const
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, parent, &attributes) != 0 ? std::pair(attributes.width, attributes.height)
                                                                       : std::pair(0, 0);
    }

    bool parentViewable() const
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, parent, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    // Serves the run loop until the condition holds, within the time.
    template <typename Condition>
    bool serveUntil(Condition condition, int timeoutMs)
    {
        const auto end = nowMs() + static_cast<std::uint64_t>(timeoutMs);
        while (! condition())
        {
            if (nowMs() >= end)
                return false;
            loop.runOnce(20);
        }
        return true;
    }

    void setScale()
    {
        IPlugViewContentScaleSupport* scaling = nullptr;
        if (view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scaling)) == kResultOk)
        {
            scaling->setContentScaleFactor(behaviour.scale);
            scaling->release();
        }
    }

    // Serves the run loop until the plug-in's window is viewable inside the host's.
    bool waitForWindow()
    {
        constexpr int windowTimeoutMs = 60000, roundMs = 20;
        const auto end = nowMs() + windowTimeoutMs;
        while (nowMs() < end)
        {
            loop.runOnce(roundMs);
            Window child = viewableChild();
            if (child == 0)
                continue;
            int x = 0, y = 0;
            Window ignored;
            XTranslateCoordinates(display, child, DefaultRootWindow(display), 0, 0, &x, &y, &ignored);
            XWindowAttributes attributes;
            XGetWindowAttributes(display, child, &attributes);
            ViewRect size;
            view->getSize(&size);
            std::printf("window 0x%lx at %d %d size %d %d view %d %d\n", child, x, y, attributes.width,
                        attributes.height, size.getWidth(), size.getHeight());
            std::fflush(stdout);
            return true;
        }
        fault("the plug-in's window never became viewable");
        return false;
    }

    Window viewableChild() const { return childOfParent(true); }

    // The plug-in's window as a GTK socket takes it: the parent's first child, mapped or not.
    Window embeddedChild() const { return childOfParent(false); }

    Window childOfParent(bool viewableOnly) const
    {
        Window root, up, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(display, parent, &root, &up, &children, &count) != 0)
        {
            for (unsigned i = 0; i < count && found == 0; ++i)
            {
                XWindowAttributes attributes;
                if (! viewableOnly || (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable))
                    found = children[i];
            }
            XFree(children);
        }
        return found;
    }

    void hold()
    {
        std::printf("holding\n");
        std::fflush(stdout);
        struct stat ignored;
        const auto end = nowMs() + static_cast<std::uint64_t>(behaviour.holdMaxMs);
        while (nowMs() < end && stat(behaviour.holdUntilFile.c_str(), &ignored) != 0)
            loop.runOnce(20);
    }

    void measureRest()
    {
        const auto before = loop.callbacks();
        const auto start = nowMs();
        while (nowMs() < start + static_cast<std::uint64_t>(behaviour.restMeasureMs))
            loop.runOnce(static_cast<int>(start + static_cast<std::uint64_t>(behaviour.restMeasureMs) - nowMs()));
        const auto seconds = static_cast<double>(nowMs() - start) / 1000.0;
        std::printf("callbacks-per-second %.1f\n", static_cast<double>(loop.callbacks() - before) / seconds);
        std::fflush(stdout);
    }

    // The close as the user's click on the host's close box gives it: inside a callback of the run loop.
    void closeFromRunLoop()
    {
        bool done = false;
        auto* closer = new OneShot([this, &done] {
            close();
            done = true;
        });
        loop.registerTimer(closer, 1);
        constexpr int closeTimeoutMs = 30000;
        const auto end = nowMs() + closeTimeoutMs;
        while (! done && nowMs() < end)
            loop.runOnce(20);
        loop.unregisterTimer(closer);
        if (! done)
            fault("the close never ran");
    }

    void close()
    {
        if (behaviour.parentDestroyedFirst)
            destroyParent();
        if (behaviour.releaseWithoutRemoved)
        {
            releaseView();
        }
        else
        {
            if (behaviour.frameNullBeforeRemoved)
                detachFrame();
            view->removed();
            if (! behaviour.frameNullBeforeRemoved)
                detachFrame();
            if (behaviour.newViewEachTime)
                releaseView();
        }
        if (! behaviour.parentDestroyedFirst)
            destroyParent();
    }

    void detachFrame()
    {
        view->setFrame(nullptr);
        frame->retire();
    }

    void releaseView()
    {
        view->release();
        view = nullptr;
        if (frame != nullptr)
        {
            frame->retire();
            frame->release();  // the host's own reference; the object itself stays to catch late calls
        }
        frame = nullptr;
    }

    void destroyParent()
    {
        if (parent == 0)
            return;
        XDestroyWindow(display, parent);
        XSync(display, False);
        parent = 0;
    }

    void drainXEvents()
    {
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
        }
    }

    // The plug-in has nothing of a closed window left in the run loop; what it left
    // is then served once, as a host that keeps running serves it on its next event.
    void checkNothingLeft(const std::string& when)
    {
        const auto left = loop.registrations();
        for (auto& line : left)
            fault("left in the run loop " + when + ": " + line);
        if (! left.empty())
            loop.callEveryRegistration();
    }

    Behaviour behaviour;
    Display* display;
    RunLoop loop;
    Plugin plugin;
    Vst::HostApplication application;
    ComponentHandler handler;
    IPlugView* view = nullptr;
    Frame* frame = nullptr;
    Window parent = 0;
    Size viewSize { 0, 0 };  // the view's size as the host read it after attached()

    static constexpr int stateTimeoutMs = 30000;  // the X server, or a window manager, shows a change
    static constexpr int quietTimeoutMs = 30000;  // the plug-in handles what reached it
};

//==============================================================================
// "WxH", each side 1 to 16384 pixels: X has no window of size 0.
std::optional<Size> parseSize(const std::string& text)
{
    constexpr int largest = 16384;
    Size size {};
    char x = 0, rest = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &size.width, &x, &size.height, &rest) != 3 || x != 'x' || size.width < 1
        || size.height < 1 || size.width > largest || size.height > largest)
        return std::nullopt;
    return size;
}

// "WxH,WxH,...".
bool parseSizes(const std::string& text, std::vector<Size>& sizes)
{
    size_t start = 0;
    while (start <= text.size())
    {
        const auto end = std::min(text.find(',', start), text.size());
        const auto size = parseSize(text.substr(start, end - start));
        if (! size)
            return false;
        sizes.push_back(*size);
        start = end + 1;
    }
    return ! sizes.empty();
}

bool parse(int argc, char** argv, Behaviour& b, std::string& bundle)
{
    const std::map<std::string, std::function<bool(const std::string&)>> valued {
        { "--frame-null", [&](auto& v) { b.frameNullBeforeRemoved = v == "before"; return v == "before" || v == "after"; } },
        { "--unregister", [&](auto& v) {
              b.unregistering = v == "one" ? Unregistering::oneDescriptorACall : Unregistering::everyDescriptor;
              return v == "one" || v == "all"; } },
        { "--views", [&](auto& v) { b.newViewEachTime = v == "new"; return v == "new" || v == "same"; } },
        { "--scale", [&](auto& v) { b.scale = std::strtof(v.c_str(), nullptr); return b.scale >= 1.0f && b.scale <= 4.0f; } },
        { "--scale-when", [&](auto& v) { b.scaleAfterAttached = v == "after"; return v == "before" || v == "after"; } },
        { "--resize", [&](auto& v) {
              b.resizeAnswer = v == "refuse" ? ResizeAnswer::refuse : v == "later" ? ResizeAnswer::later : ResizeAnswer::honour;
              return v == "honour" || v == "refuse" || v == "later"; } },
        { "--parent-at-attach", [&](auto& v) { b.parentAtAttach = parseSize(v); return b.parentAtAttach.has_value(); } },
        { "--embed", [&](auto& v) { b.embedding = v == "socket" ? Embedding::socket : Embedding::plain; return v == "socket" || v == "plain"; } },
        { "--size-calls", [&](auto& v) {
              b.sizeCalls = v == "on-size" ? SizeCalls::onSize : v == "constraint" ? SizeCalls::constraint : SizeCalls::none;
              return v == "none" || v == "on-size" || v == "constraint"; } },
        { "--parent-sizes", [&](auto& v) { return parseSizes(v, b.parentSizes); } },
        { "--hide", [&](auto& v) { b.hiding = v == "iconify" ? Hiding::iconify : Hiding::unmap; return v == "iconify" || v == "unmap"; } },
        { "--cycles", [&](auto& v) { b.cycles = std::atoi(v.c_str()); return b.cycles >= 1 && b.cycles <= 100000; } },
        { "--hold-until", [&](auto& v) { b.holdUntilFile = v; return ! v.empty(); } },
        { "--hold-max-ms", [&](auto& v) { b.holdMaxMs = std::atoi(v.c_str()); return b.holdMaxMs > 0; } },
        { "--measure-rest-ms", [&](auto& v) { b.restMeasureMs = std::atoi(v.c_str()); return b.restMeasureMs > 0; } },
        { "--resources-every", [&](auto& v) { b.resourcesEvery = std::atoi(v.c_str()); return b.resourcesEvery > 0; } },
    };
    const std::map<std::string, bool*> flags {
        { "--close-in-callback", &b.closeInsideCallback },
        { "--parent-destroyed-first", &b.parentDestroyedFirst },
        { "--release-without-removed", &b.releaseWithoutRemoved },
        { "--terminate-with-window-open", &b.terminateWithWindowOpen },
        { "--silence", &b.silence },
    };
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (auto flag = flags.find(argument); flag != flags.end())
            *flag->second = true;
        else if (auto option = valued.find(argument); option != valued.end() && i + 1 < argc)
        {
            if (! option->second(argv[++i]))
                return false;
        }
        else if (bundle.empty() && argument.rfind("--", 0) != 0)
            bundle = argument;
        else
            return false;
    }
    return ! bundle.empty();
}

} // namespace strict

int main(int argc, char** argv)
{
    strict::Behaviour behaviour;
    std::string bundle;
    if (! strict::parse(argc, argv, behaviour, bundle))
    {
        std::fprintf(stderr,
                     "usage: %s BUNDLE.vst3 [--frame-null before|after] [--unregister all|one] [--close-in-callback]\n"
                     "  [--parent-destroyed-first] [--views new|same] [--scale F] [--scale-when before|after]\n"
                     "  [--resize honour|refuse|later] [--release-without-removed] [--terminate-with-window-open]\n"
                     "  [--cycles N] [--silence] [--hold-until FILE] [--hold-max-ms MS] [--measure-rest-ms MS]\n"
                     "  [--resources-every N] [--parent-at-attach WxH] [--embed plain|socket]\n"
                     "  [--size-calls none|on-size|constraint] [--parent-sizes WxH,WxH...] [--hide iconify|unmap]\n",
                     argv[0]);
        return strict::unusable;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        std::fprintf(stderr, "no X display\n");
        return strict::unusable;
    }
    XSetErrorHandler(strict::onXError);
    const int status = strict::Host(behaviour, display).run(bundle);
    XCloseDisplay(display);
    return status;
}
