#pragma once

// Runs the strict host (tests/host/strict/StrictHost.cpp) on the built bundle,
// on a private X server that is bare or has a window manager (openbox).
#include "tests/support/XDisplay.h"

#include <memory>

enum class Desktop
{
    bare,
    windowManager
};

struct StrictHostRun
{
    int exitStatus = -1;  // 128 + the signal when one ended it; -1 when it had to be stopped
    juce::String output;
};

class StrictHostDisplay
{
public:
    static constexpr int hostTimeoutMs = 240000;

    explicit StrictHostDisplay(Desktop desktop, const juce::String& themeName = {},
                               const juce::String& screen = "1280x800x24")
        : server(themeName, screen)
    {
        folder.createDirectory();
        if (server.ready() && desktop == Desktop::windowManager)
            windowManager = server.startWindowManager(folder.getChildFile("openbox.log"));
        managed = desktop == Desktop::bare || windowManager != nullptr;
    }

    ~StrictHostDisplay()
    {
        windowManager.reset();
        folder.deleteRecursively();
    }

    bool ready() const { return server.ready() && managed; }
    const XDisplay& x() const { return server; }
    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }

    // A host started in the background; the caller waits for its lines and its end.
    std::unique_ptr<BackgroundProcess> startHost(const juce::StringArray& switches, const juce::File& output,
                                                 const juce::String& bundle = QUILLORA_TEST_BUNDLE) const
    {
        juce::StringArray command { QUILLORA_STRICT_HOST, bundle };
        command.addArray(switches);
        return std::make_unique<BackgroundProcess>(command, output, server.display());
    }

    StrictHostRun runHost(const juce::StringArray& switches, const juce::String& bundle = QUILLORA_TEST_BUNDLE,
                          int timeoutMs = hostTimeoutMs) const
    {
        const auto output = folder.getNonexistentChildFile("host", ".log");
        auto host = startHost(switches, output, bundle);
        StrictHostRun run;
        run.exitStatus = host->waitForExit(timeoutMs).value_or(-1);
        host->stop();
        run.output = output.loadFileAsString();
        return run;
    }

private:
    XDisplay server;
    const juce::File folder = juce::File::createTempFile("strict-host");
    std::unique_ptr<BackgroundProcess> windowManager;
    bool managed = false;
};
