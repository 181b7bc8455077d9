/*
 * Turns SIGINT and SIGTERM into a flag that is polled through stopRequested, and nothing here
 * clears it again.
 */
#include "tools/StopSignal.h"

#include <csignal>

namespace
{
volatile std::sig_atomic_t stopFlag = 0;

// Only sets the flag, since few calls are allowed inside a signal handler.
extern "C" void onStopSignal(int) { stopFlag = 1; }
} // namespace

void installStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() { return stopFlag != 0; }
