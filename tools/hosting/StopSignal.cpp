#include "tools/hosting/StopSignal.h"

#include <csignal>

namespace
{
// The C++ standard lets a signal handler write this type, so the handler does nothing more.
volatile std::sig_atomic_t stopFlag = 0;

extern "C" void onStopSignal(int) { stopFlag = 1; }
} // namespace

void installStopSignals()
{
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

bool stopRequested() { return stopFlag != 0; }
