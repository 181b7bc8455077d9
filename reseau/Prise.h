#pragma once

// The few socket calls the link makes itself on a juce::StreamingSocket's
// handle: non-blocking reads and writes that never raise SIGPIPE, and waits
// that always end. Handles are JUCE's (an int on every platform).
namespace orvelle::reseau::prise
{
// What lire and ecrire return when the call would have to wait.
constexpr int bloquee = -2;

// Makes the socket non-blocking and, where the platform has the option,
// keeps its writes from raising SIGPIPE. False when the handle is unusable.
bool preparer(int handle);

// 1 when the socket can be read (data, end or error) or written, 0 when the
// time ran out first, -1 on an error of the wait itself.
int attendre(int handle, bool pourLire, int delaiMs);

// Bytes read (> 0), 0 once the peer has closed, -1 on an error, or bloquee.
int lire(int handle, void* destination, int taille);

// Bytes written (> 0), -1 on an error (peer gone: no signal), or bloquee.
int ecrire(int handle, const void* source, int taille);

// Ends the connection both ways; a thread waiting on the socket wakes up.
void couper(int handle);
} // namespace orvelle::reseau::prise
