// Plays a file through the plug-in in real time, as a DAW's transport does,
// with the message loop running so that the plug-in's link and timers live.
#include "tools/audio/WavFiles.h"
#include "tools/commands/Commands.h"
#include "tools/hosting/BareXServer.h"
#include "tools/hosting/ChangePrinter.h"
#include "tools/hosting/ParameterText.h"
#include "tools/hosting/PluginLoader.h"
#include "tools/hosting/Renderer.h"
#include "tools/hosting/StopSignal.h"

#include "theme/Bureau.h"

#include <iostream>
#include <thread>

#if JUCE_WINDOWS
#include <windows.h>
#endif

namespace
{
constexpr int defaultBlockSize = 512;
constexpr int messageSliceMs = 10;
constexpr int maxReopenings = 100000;
constexpr int showTimeoutMs = 30000;

// The plug-in's own window in a desktop window of the host, as a DAW shows it.
// JUCE draws the title bar, so the close button works without a window manager.
class EditorWindow : public juce::DocumentWindow
{
public:
    EditorWindow(juce::AudioProcessorEditor* editor, const juce::String& title)
        : DocumentWindow(title, juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar(false);
        setContentOwned(editor, true);
        centreWithSize(getWidth(), getHeight());
        setVisible(true);
    }

    void closeButtonPressed() override { closed = true; }
    bool isClosed() const { return closed; }

private:
    bool closed = false;
};

// What the process holds that a window leaks: on Windows its GDI objects, USER
// objects and kernel handles; elsewhere its file descriptors.
juce::String heldResources()
{
#if JUCE_WINDOWS
    const auto process = GetCurrentProcess();
    DWORD handles = 0;
    GetProcessHandleCount(process, &handles);
    return "gdi " + juce::String(GetGuiResources(process, GR_GDIOBJECTS)) + " user "
         + juce::String(GetGuiResources(process, GR_USEROBJECTS)) + " handles " + juce::String(handles);
#else
    return "descriptors " + juce::String(juce::File("/proc/self/fd").getNumberOfChildFiles(juce::File::findFilesAndDirectories));
#endif
}

std::unique_ptr<EditorWindow> openEditor(juce::AudioPluginInstance& plugin, juce::String& error)
{
    auto* editor = plugin.createEditorIfNeeded();
    if (editor == nullptr)
    {
        error = "the plug-in has no window";
        return nullptr;
    }
    return std::make_unique<EditorWindow>(editor, plugin.getName());
}

// Opens the window and closes it once it shows, `count` times, and prints what
// the process holds after the first and after the last.
bool openAndClose(juce::AudioPluginInstance& plugin, int count, juce::String& error)
{
    for (int i = 1; i <= count; ++i)
    {
        auto window = openEditor(plugin, error);
        if (window == nullptr)
            return false;
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(showTimeoutMs);
        while (! window->isShowing() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(messageSliceMs);
        window.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(messageSliceMs);
        if (i == 1 || i == count)
            std::cerr << "quillora: after " << i << (i == 1 ? " opening: " : " openings: ") << heldResources() << std::endl;
    }
    return true;
}

// Feeds the file block by block at the file's rate on its own thread, as a
// host's audio thread would.
class Transport
{
public:
    Transport(juce::AudioPluginInstance& p, const AudioFile& f, int block, bool loopFile, double seconds)
        : plugin(p), file(f), blockSize(block), loop(loopFile), limitSeconds(seconds)
    {
        thread = std::thread([this] { run(); });
    }

    ~Transport()
    {
        stop = true;
        thread.join();
    }

    bool finished() const { return done; }

private:
    void run()
    {
        const int total = file.samples.getNumSamples();
        const int channels = std::max({ file.samples.getNumChannels(), plugin.getTotalNumInputChannels(),
                                        plugin.getTotalNumOutputChannels() });
        juce::AudioBuffer<float> block(channels, blockSize);
        juce::MidiBuffer midi;
        const double start = juce::Time::getMillisecondCounterHiRes();
        juce::int64 played = 0;
        int position = 0;

        while (! stop)
        {
            if (position >= total)
            {
                if (! loop)
                    break;
                position = 0;
            }
            if (limitSeconds > 0.0 && static_cast<double>(played) / file.sampleRate >= limitSeconds)
                break;

            const int length = std::min(blockSize, total - position);
            block.setSize(channels, length, false, false, true);
            block.clear();
            for (int c = 0; c < file.samples.getNumChannels(); ++c)
                block.copyFrom(c, 0, file.samples, c, position, length);
            plugin.processBlock(block, midi);
            position += length;
            played += length;

            const double due = start + static_cast<double>(played) / file.sampleRate * 1000.0;
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (due > now)
                std::this_thread::sleep_for(std::chrono::microseconds(static_cast<juce::int64>((due - now) * 1000.0)));
        }
        done = true;
    }

    juce::AudioPluginInstance& plugin;
    const AudioFile& file;
    const int blockSize;
    const bool loop;
    const double limitSeconds;
    std::atomic<bool> stop { false }, done { false };
    std::thread thread;
};

int runPlay(CommandLine& arguments, const juce::String& pluginPath)
{
    juce::String error;
    const bool loop = arguments.takeFlag("--loop");
    const bool withEditor = arguments.takeFlag("--editor");
    const auto reopenText = arguments.takeValue("--reopen", error);
    const auto secondsText = arguments.takeValue("--seconds", error);
    const auto blockText = arguments.takeValue("--block", error);
    const auto track = arguments.takeValue("--track", error);
    const auto settings = arguments.takeValues("--set", error);
    const auto files = arguments.positional(error);
    if (error.isNotEmpty())
        return fail(error, exitUsage);
    if (files.size() != 1)
        return fail("play needs IN.wav", exitUsage);
    const double seconds = secondsText ? secondsText->getDoubleValue() : 0.0;
    if (secondsText && ! (seconds > 0.0))
        return fail("--seconds needs a duration above 0", exitUsage);
    const int blockSize = blockText ? blockText->getIntValue() : defaultBlockSize;
    if (blockText && (! blockText->containsOnly("0123456789") || blockSize < 1 || blockSize > 65536))
        return fail("--block needs a whole number from 1 to 65536", exitUsage);
    const int reopenings = reopenText ? reopenText->getIntValue() : 0;
    if (reopenText
        && (! withEditor || reopenText->isEmpty() || reopenText->length() > 6 || ! reopenText->containsOnly("0123456789")
            || reopenings < 1 || reopenings > maxReopenings))
        return fail("--reopen needs --editor and a whole number from 1 to " + juce::String(maxReopenings), exitUsage);

    auto audio = readWav(juce::File::getCurrentWorkingDirectory().getChildFile(files[0]), error);
    if (! audio)
        return fail(error);
    if (audio->samples.getNumSamples() == 0)
        return fail("the file holds no audio");

    if (withEditor)
    {
        prepareBareXServer(); // before the plug-in's own copy of JUCE opens the display
        if (const auto why = missingDisplay("--editor"); why.isNotEmpty())
            return fail(why);
    }
    PluginLoader loader;
    auto plugin = loader.load(pluginPath, audio->sampleRate, blockSize, error);
    if (plugin == nullptr)
        return fail(error);
    if (! preparePlugin(*plugin, audio->samples.getNumChannels(), audio->sampleRate, blockSize, error))
        return fail(error);
    for (const auto& text : settings)
    {
        const auto setting = parseParameterSetting(*plugin, text, error);
        if (! setting)
            return fail(error);
        setting->parameter->setValue(setting->value);
    }
    if (track)
    {
        juce::AudioProcessor::TrackProperties properties;
        properties.name = *track;
        plugin->updateTrackProperties(properties);
    }

    installStopSignals();
    if (reopenings > 0 && ! openAndClose(*plugin, reopenings, error))
        return fail(error);
    bool windowClosed = false;
    {
        ChangePrinter printer(*plugin);
        Transport transport(*plugin, *audio, blockSize, loop, seconds);
        std::unique_ptr<EditorWindow> window;
        if (withEditor)
        {
            window = openEditor(*plugin, error);
            if (window == nullptr)
                return fail(error);
            auto* editor = window->getContentComponent();
            // In screen pixels: a per-monitor DPI-aware Windows host lays its windows out in logical
            // pixels, at the monitor's scale.
            const auto* peer = editor->getPeer();
            const auto area = (editor->getScreenBounds().toDouble() * (peer != nullptr ? peer->getPlatformScaleFactor() : 1.0))
                                  .toNearestInt();
            std::cerr << "quillora: window at " << area.getX() << " " << area.getY() << " size " << area.getWidth()
                      << " " << area.getHeight() << std::endl;
        }
        while (! transport.finished() && ! stopRequested() && ! (window != nullptr && window->isClosed()))
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(messageSliceMs);
            // JUCE reads its X connection only when the socket has data: without this, the
            // events Xlib queued while JUCE waited for a reply (the creation and size of an
            // embedded LV2 window among them) would wait for the next input, the window black.
            orvelle::theme::transmettreEvenementsX();
        }
        windowClosed = window != nullptr && window->isClosed();
        // The editor goes before the plug-in it belongs to.
        window.reset();
    }
    plugin->releaseResources();
    plugin.reset();
    // Deliver what the plug-in's teardown posted before the runtime goes.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(messageSliceMs);
    std::cerr << (stopRequested()  ? "quillora: stopped"
                  : windowClosed ? "quillora: window closed"
                                 : "quillora: end of playback")
              << std::endl;
    return exitOk;
}
} // namespace

const Command playCommand {
    "play",
    "IN.wav [options]",
    "play a file through the plug-in in real time, as a DAW does",
    { { "--loop", "start again at the end of the file" },
      { "--seconds S", "stop after S seconds" },
      { "--block N", "block size in samples (default 512)" },
      { "--track NAME", "the track name the host reports" },
      { "--set ID=VALUE", "set a parameter before playing (repeatable)" },
      { "", "every change the plug-in reports prints \"param ID = TEXT\"," },
      { "", "and each gesture around changes \"gesture begin ID\" ... \"gesture end ID\"" },
      { "--editor", "open the plug-in's window while playing; closing it stops" },
      { "--reopen N", "first open and close the window N times, and print what the process" },
      { "", "holds after the first and the last (GDI, USER objects and handles on Windows)" } },
    PluginUse::loads,
    runPlay
};
