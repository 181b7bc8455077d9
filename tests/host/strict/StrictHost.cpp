// A strict VST3 host for Linux, not built on JUCE: it loads a bundle, runs its
// audio, opens its window into an X11 window of its own and serves it from its
// own run loop, in the call order its switches choose. After every close it
// checks that nothing of the plug-in is left in the run loop and that no call
// reached an object the host had given up.
//
// Lines it prints: "FAULT ..." for each fault found, "window ..." once a
// window is on screen, "edit ..." for each edit reaching the component
// handler, "callbacks-per-second ..." when asked. Exit status: 0 clean,
// 1 unusable arguments or bundle, 2 faults found, 3 an X error.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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
    xError = 3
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
    bool resizeHonoured = true;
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
// The frame of one view: the host's X window around it, and the way to the run loop.
class Frame final : public IPlugFrame, public RefCounted<Frame>
{
public:
    Frame(Display* d, Window p, RunLoop& l, bool honourResize) : display(d), parent(p), loop(l), honour(honourResize) {}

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
        if (! honour)
            return kResultFalse;
        XResizeWindow(display, parent, static_cast<unsigned>(size->getWidth()), static_cast<unsigned>(size->getHeight()));
        XSync(display, False);
        view->onSize(size);
        return kResultTrue;
    }

private:
    Display* display;
    Window parent;
    RunLoop& loop;
    bool honour;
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
        for (int cycle = 1; cycle <= behaviour.cycles; ++cycle)
            if (! openAndClose(cycle))
                break;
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
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, static_cast<unsigned>(std::max(size.getWidth(), 1)),
                                     static_cast<unsigned>(std::max(size.getHeight(), 1)), 0, 0, 0);
        XStoreName(display, parent, "strict host");
        XSelectInput(display, parent, StructureNotifyMask | SubstructureNotifyMask);
        XMapWindow(display, parent);
        XSync(display, False);

        frame = new Frame(display, parent, loop, behaviour.resizeHonoured);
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
        return waitForWindow();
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

    Window viewableChild()
    {
        Window root, up, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(display, parent, &root, &up, &children, &count) != 0)
        {
            for (unsigned i = 0; i < count && found == 0; ++i)
            {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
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
};

//==============================================================================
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
        { "--resize", [&](auto& v) { b.resizeHonoured = v == "honour"; return v == "honour" || v == "refuse"; } },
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
                     "  [--resize honour|refuse] [--release-without-removed] [--terminate-with-window-open]\n"
                     "  [--cycles N] [--silence] [--hold-until FILE] [--hold-max-ms MS] [--measure-rest-ms MS]\n"
                     "  [--resources-every N]\n",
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
