#pragma once

#include <sys/types.h>
#include <unistd.h>

// The X server resources (windows, pixmaps, graphics contexts, pictures, ...)
// held by all the X connections of a process (this one unless told) on a
// display ($DISPLAY unless told), summed; -1 without the display or the
// X-Resource extension. Kept apart from JUCE: Xlib's macros clash with it.
long ressourcesXDuProcessus(pid_t processus = getpid(), const char* nomAffichage = nullptr);
