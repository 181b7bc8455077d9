#pragma once

#include <string>

// Catches heap use, locking, blocking waits and the common system calls (I/O,
// sleeping, yielding, polling) on a thread while it is armed: the allocator
// and those functions of the whole test process are replaced by versions that
// record any call from an armed thread.
namespace realtimeTrap
{
void arm();
void disarm();
int violations();
std::string firstViolation();
void reset();

struct Armed
{
    Armed() { arm(); }
    ~Armed() { disarm(); }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};
} // namespace realtimeTrap
