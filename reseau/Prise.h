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

// A non-blocking TCP socket of its own, connecting to an IPv4 address and
// port, with JUCE's options (no Nagle delay, 64 KiB buffers); -1 on failure.
int connecter(const char* adresse, int port);

// 1 once a connection begun by connecter is made, 0 while it is under way,
// -1 when it failed. Never waits.
int etatConnexion(int handle);

// Releases a socket made by connecter.
void fermer(int handle);

// One socket to watch: what for, and what was found.
struct Guet
{
    int handle = -1;
    bool lire = false, ecrire = false;
    bool lisible = false, inscriptible = false; // an error or an end counts as both
};

// Waits until one of the sockets is ready or the time runs out (-1: no limit),
// then marks each one found ready. False on an error of the wait itself.
bool guetter(Guet* guets, int nombre, int delaiMs);

// A doorbell another thread rings to end a guetter early: a pipe, or on
// Windows a loopback datagram socket sending to itself.
class Sonnette
{
public:
    Sonnette();
    ~Sonnette();
    bool valide() const { return lecture >= 0; }
    int handle() const { return lecture; } // for guetter, to read
    void sonner();
    void vider();

private:
    int lecture = -1, ecriture = -1;
};
} // namespace orvelle::reseau::prise
