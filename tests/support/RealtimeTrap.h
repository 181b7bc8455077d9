#pragma once

#include <string>

// Catches heap use and mutex locking on a thread while it is armed: the
// allocator and the pthread lock functions of the whole test process are
// replaced by versions that record any call from an armed thread.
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
