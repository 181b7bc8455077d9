/*
 * Gives the link one set of socket operations and return codes over Winsock and POSIX sockets.
 * connecter returns before the connection is made; etatConnexion tells when it is, after which
 * lire and ecrire move bytes and fermer releases the handle. guetter waits on several sockets at
 * once, and a Sonnette watched among them lets another thread end that wait. The socket calls keep
 * no state here apart from the single start of Winsock.
 */
#include "reseau/Prise.h"

#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace orvelle::reseau::prise
{
namespace
{
#ifdef _WIN32
SOCKET versSocket(int handle) { return static_cast<SOCKET>(handle); }

// Winsock serves a process only once started, and JUCE starts it only for
// sockets of its own. Never cleaned up, as JUCE does: a plug-in's unloading
// must not stop the sockets of the host or of another plug-in.
bool winsockDemarre()
{
    // A local static is initialised once even when several threads arrive together; a failed start
    // is remembered too, so later calls also answer false.
    static const bool demarre = [] {
        WSADATA donnees;
        return WSAStartup(MAKEWORD(2, 2), &donnees) == 0;
    }();
    return demarre;
}
bool doitAttendre() { return WSAGetLastError() == WSAEWOULDBLOCK; }
constexpr int sansSignal = 0; // Windows has no SIGPIPE
#else
// A call interrupted by a signal before moving a byte counts as one that must wait: the caller
// tries again instead of dropping the connection.
bool doitAttendre() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
#ifdef MSG_NOSIGNAL
constexpr int sansSignal = MSG_NOSIGNAL;
#else
constexpr int sansSignal = 0; // SO_NOSIGPIPE is set by preparer instead
#endif
#endif

constexpr int tailleTampons = 65536; // JUCE's own socket buffers

// Must directly follow the failed connect, before another call changes the error code. After EINTR
// the connection still goes on in the background, so it counts as under way.
bool connexionEnCours()
{
#ifdef _WIN32
    return WSAGetLastError() == WSAEWOULDBLOCK;
#else
    return errno == EINPROGRESS || errno == EINTR;
#endif
}

void regler(int handle, int niveau, int option, int valeur)
{
    setsockopt(handle, niveau, option, reinterpret_cast<const char*>(&valeur), sizeof(valeur));
}

bool adresseDe(const char* adresse, int port, sockaddr_in& cible)
{
    cible = {};
    cible.sin_family = AF_INET;
    cible.sin_port = htons(static_cast<unsigned short>(port));
    return inet_pton(AF_INET, adresse, &cible.sin_addr) == 1;
}
} // namespace

bool preparer(int handle)
{
    if (handle < 0)
        return false;
#ifdef _WIN32
    u_long nonBloquant = 1;
    return ioctlsocket(versSocket(handle), static_cast<long>(FIONBIO), &nonBloquant) == 0;
#else
#ifdef SO_NOSIGPIPE
    const int oui = 1;
    setsockopt(handle, SOL_SOCKET, SO_NOSIGPIPE, &oui, sizeof(oui));
#endif
    // The present flags are read first so that adding O_NONBLOCK leaves the others as they were.
    const int drapeaux = fcntl(handle, F_GETFL, 0);
    return drapeaux != -1 && fcntl(handle, F_SETFL, drapeaux | O_NONBLOCK) == 0;
#endif
}

int attendre(int handle, bool pourLire, int delaiMs)
{
#ifdef _WIN32
    fd_set ensemble;
    FD_ZERO(&ensemble);
    FD_SET(versSocket(handle), &ensemble);
    // Whole seconds and the rest in microseconds: 1250 ms gives 1 s and 250000 us.
    timeval delai { delaiMs / 1000, (delaiMs % 1000) * 1000 };
    const int pret = select(0, pourLire ? &ensemble : nullptr, pourLire ? nullptr : &ensemble, nullptr, &delai);
    return pret < 0 ? -1 : (pret > 0 ? 1 : 0);
#else
    pollfd attente { handle, static_cast<short>(pourLire ? POLLIN : POLLOUT), 0 };
    const int pret = poll(&attente, 1, delaiMs);
    // A signal ends the wait as if the time had run out, so 0 can come back before delaiMs has
    // passed.
    if (pret < 0)
        return errno == EINTR ? 0 : -1;
    return pret > 0 ? 1 : 0;
#endif
}

int lire(int handle, void* destination, int taille)
{
#ifdef _WIN32
    const int lus = recv(versSocket(handle), static_cast<char*>(destination), taille, 0);
#else
    const auto lus = static_cast<int>(recv(handle, destination, static_cast<size_t>(taille), MSG_DONTWAIT));
#endif
    // A result of 0 goes through as the peer's close; taille must be above 0, since reading zero
    // bytes gives 0 as well.
    if (lus < 0)
        return doitAttendre() ? bloquee : -1;
    return lus;
}

int ecrire(int handle, const void* source, int taille)
{
#ifdef _WIN32
    const int ecrits = send(versSocket(handle), static_cast<const char*>(source), taille, sansSignal);
#else
    const auto ecrits = static_cast<int>(send(handle, source, static_cast<size_t>(taille), sansSignal | MSG_DONTWAIT));
#endif
    // The count may be smaller than taille when the send buffer is nearly full; the caller goes on
    // from there with the rest.
    if (ecrits < 0)
        return doitAttendre() ? bloquee : -1;
    return ecrits;
}

// The handle stays allocated after this, so its number cannot be reused under a thread still
// waiting on it; fermer is still needed.
void couper(int handle)
{
#ifdef _WIN32
    shutdown(versSocket(handle), SD_BOTH);
#else
    shutdown(handle, SHUT_RDWR);
#endif
}

int connecter(const char* adresse, int port)
{
    sockaddr_in cible;
    if (! adresseDe(adresse, port, cible))
        return -1;
#ifdef _WIN32
    if (! winsockDemarre())
        return -1;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return -1;
    const int handle = static_cast<int>(s);
#else
    const int handle = socket(AF_INET, SOCK_STREAM, 0);
    if (handle < 0)
        return -1;
    fcntl(handle, F_SETFD, FD_CLOEXEC); // a host's child process must not keep the link open
#endif
    // Set before connect, because TCP settles its window scaling during the handshake.
    regler(handle, SOL_SOCKET, SO_RCVBUF, tailleTampons);
    regler(handle, SOL_SOCKET, SO_SNDBUF, tailleTampons);
    regler(handle, IPPROTO_TCP, TCP_NODELAY, 1);
    // Non-blocking mode comes first, or connect would hold the thread until the peer answered. An
    // immediate success and a connection under way both return the handle; etatConnexion tells
    // them apart.
    if (preparer(handle)
        && (connect(handle, reinterpret_cast<const sockaddr*>(&cible), sizeof(cible)) == 0 || connexionEnCours()))
        return handle;
    fermer(handle);
    return -1;
}

// A refused connection becomes writable just like a made one, so SO_ERROR decides between them.
// Reading it clears it: act on the first -1, as a later call may no longer see the error.
int etatConnexion(int handle)
{
    Guet guet;
    guet.handle = handle;
    guet.ecrire = true;
    if (! guetter(&guet, 1, 0))
        return -1;
    if (! guet.inscriptible)
        return 0;
    int erreur = 0;
#ifdef _WIN32
    int taille = sizeof(erreur);
#else
    socklen_t taille = sizeof(erreur);
#endif
    const bool lue = getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&erreur), &taille) == 0;
    return lue && erreur == 0 ? 1 : -1;
}

void fermer(int handle)
{
#ifdef _WIN32
    closesocket(versSocket(handle));
#else
    close(handle);
#endif
}

bool guetter(Guet* guets, int nombre, int delaiMs)
{
#ifdef _WIN32
    using Attente = WSAPOLLFD;
    const auto vers = [](int handle) { return versSocket(handle); };
    constexpr short pourLire = POLLRDNORM, pourEcrire = POLLWRNORM;
#else
    using Attente = pollfd;
    const auto vers = [](int handle) { return handle; };
    constexpr short pourLire = POLLIN, pourEcrire = POLLOUT;
#endif
    std::vector<Attente> attentes;
    // Skipped entries leave gaps, so indices maps each waited socket back to its Guet: handles 5,
    // -1, 7 give indices 0, 2, and attentes[1] answers for guets[2].
    std::vector<int> indices;
    attentes.reserve(static_cast<size_t>(nombre));
    for (int i = 0; i < nombre; ++i)
    {
        // Cleared before any skip or early return, so no mark from an earlier wait survives.
        guets[i].lisible = guets[i].inscriptible = false;
        if (guets[i].handle < 0 || ! (guets[i].lire || guets[i].ecrire))
            continue;
        Attente attente {};
        attente.fd = vers(guets[i].handle);
        attente.events = static_cast<short>((guets[i].lire ? pourLire : 0) | (guets[i].ecrire ? pourEcrire : 0));
        attentes.push_back(attente);
        indices.push_back(i);
    }
#ifdef _WIN32
    // WSAPoll refuses an empty set: a plain sleep stands in for it.
    if (attentes.empty())
    {
        Sleep(delaiMs < 0 ? INFINITE : static_cast<DWORD>(delaiMs));
        return true;
    }
    const int pret = WSAPoll(attentes.data(), static_cast<ULONG>(attentes.size()), delaiMs);
    if (pret < 0)
        return false;
#else
    const int pret = poll(attentes.data(), static_cast<nfds_t>(attentes.size()), delaiMs);
    // An interrupted wait succeeds with nothing marked, and the caller simply comes round again.
    if (pret < 0)
        return errno == EINTR;
#endif
    // The system reports these without being asked. They count as ready in the directions
    // requested, so that the next read or write meets the end or the error.
    constexpr short fin = POLLERR | POLLHUP | POLLNVAL;
    for (size_t k = 0; k < attentes.size(); ++k)
    {
        auto& guet = guets[indices[k]];
        const short trouve = attentes[k].revents;
        guet.lisible = guet.lire && (trouve & (pourLire | fin)) != 0;
        guet.inscriptible = guet.ecrire && (trouve & (pourEcrire | fin)) != 0;
    }
    return true;
}

#ifdef _WIN32
Sonnette::Sonnette()
{
    if (! winsockDemarre())
        return;
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return;
    sockaddr_in adresse;
    adresseDe("127.0.0.1", 0, adresse);
    int taille = sizeof(adresse);
    auto* brute = reinterpret_cast<sockaddr*>(&adresse);
    // The order matters: bind to port 0 makes the system choose a port, getsockname writes it into
    // adresse, and connect to that same address makes each send come back to this socket.
    if (bind(s, brute, taille) != 0 || getsockname(s, brute, &taille) != 0 || connect(s, brute, taille) != 0
        || ! preparer(static_cast<int>(s)))
    {
        closesocket(s);
        return;
    }
    // Both ends are one socket, which is why the destructor closes only lecture.
    lecture = ecriture = static_cast<int>(s);
}

Sonnette::~Sonnette()
{
    if (lecture >= 0)
        closesocket(versSocket(lecture));
}

void Sonnette::sonner()
{
    const char octet = 1;
    send(versSocket(ecriture), &octet, 1, 0);
}

void Sonnette::vider()
{
    // The loop stops on bloquee once no datagram is left. A ring left unread would make each later
    // guetter return at once.
    char octets[64];
    while (lire(lecture, octets, sizeof(octets)) > 0)
    {
    }
}
#else
Sonnette::Sonnette()
{
    int bouts[2];
    if (pipe(bouts) != 0)
        return;
    for (int bout : bouts)
    {
        fcntl(bout, F_SETFD, FD_CLOEXEC);
        // Non-blocking at both ends: sonner must not stall on a full pipe, and the loop in vider
        // ends when the pipe is empty instead of waiting for another ring.
        fcntl(bout, F_SETFL, fcntl(bout, F_GETFL, 0) | O_NONBLOCK);
    }
    lecture = bouts[0];
    ecriture = bouts[1];
}

Sonnette::~Sonnette()
{
    // Both ends are set together or not at all, so testing one covers both.
    if (lecture >= 0)
    {
        close(lecture);
        close(ecriture);
    }
}

// A full pipe already holds a ring: the byte that did not fit is not needed.
void Sonnette::sonner()
{
    const char octet = 1;
    [[maybe_unused]] const auto ecrit = write(ecriture, &octet, 1);
}

void Sonnette::vider()
{
    char octets[64];
    while (read(lecture, octets, sizeof(octets)) > 0)
    {
    }
}
#endif
} // namespace orvelle::reseau::prise
