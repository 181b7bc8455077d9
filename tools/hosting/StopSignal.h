#pragma once

#include <atomic>

// SIGINT and SIGTERM ask the running command to stop; it then tears down in
// order instead of dying mid-way.
void installStopSignals();
bool stopRequested();
