#pragma once

// A JACK server of the test's own: jackd on the dummy backend (no sound card)
// under a private server name, stopped by its destructor.
#include "tests/support/XDisplay.h"

#include <unistd.h>

class DummyJack
{
public:
    static constexpr int startTimeoutMs = 30000;

    explicit DummyJack(const juce::File& folder)
        : name("quillora-test-" + juce::String(getpid())),
          server({ "jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "48000", "-p", "512" },
                 folder.getChildFile("jackd.log"), {})
    {
    }

    bool ready() const
    {
        return server.started()
               && runProcess({ "jack_wait", "--wait", "--timeout", juce::String(startTimeoutMs / 1000), "--server", name },
                             startTimeoutMs + 5000)
                          .exitCode
                      == 0;
    }

    // A command run as a client of this server, its output line by line.
    juce::StringArray client(const juce::StringArray& command) const
    {
        juce::StringArray withServer { "env", "JACK_DEFAULT_SERVER=" + name, "NO_AT_BRIDGE=1", "stdbuf", "-oL", "-eL" };
        withServer.addArray(command);
        return withServer;
    }

    juce::String log() const { return server.output(); }

    const juce::String name;

private:
    BackgroundProcess server;
};
