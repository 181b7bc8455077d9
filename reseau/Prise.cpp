#include "reseau/Prise.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace orvelle::reseau::prise
{
namespace
{
#ifdef _WIN32
SOCKET versSocket(int handle) { return static_cast<SOCKET>(handle); }
bool doitAttendre() { return WSAGetLastError() == WSAEWOULDBLOCK; }
constexpr int sansSignal = 0; // Windows has no SIGPIPE
#else
bool doitAttendre() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
#ifdef MSG_NOSIGNAL
constexpr int sansSignal = MSG_NOSIGNAL;
#else
constexpr int sansSignal = 0; // SO_NOSIGPIPE is set by preparer instead
#endif
#endif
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
    timeval delai { delaiMs / 1000, (delaiMs % 1000) * 1000 };
    const int pret = select(0, pourLire ? &ensemble : nullptr, pourLire ? nullptr : &ensemble, nullptr, &delai);
    return pret < 0 ? -1 : (pret > 0 ? 1 : 0);
#else
    pollfd attente { handle, static_cast<short>(pourLire ? POLLIN : POLLOUT), 0 };
    const int pret = poll(&attente, 1, delaiMs);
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
    if (ecrits < 0)
        return doitAttendre() ? bloquee : -1;
    return ecrits;
}

void couper(int handle)
{
#ifdef _WIN32
    shutdown(versSocket(handle), SD_BOTH);
#else
    shutdown(handle, SHUT_RDWR);
#endif
}
} // namespace orvelle::reseau::prise
