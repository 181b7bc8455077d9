/*
 * Opens its own connection to the display, asks the X-Resource extension which clients belong to
 * the process, and adds up their resource counts.
 */
#include "tests/editor/RessourcesX.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

long ressourcesXDuProcessus(pid_t processus, const char* nomAffichage)
{
    Display* affichage = XOpenDisplay(nomAffichage);
    if (affichage == nullptr)
        return -1;
    int evenements = 0, erreurs = 0;
    // Stays -1 until the client query succeeds, so a failure differs from a process holding
    // nothing.
    long total = -1;
    // Client 0 selects all clients of the server.
    XResClientIdSpec tous { 0, XRES_CLIENT_ID_PID_MASK };
    long nombre = 0;
    XResClientIdValue* clients = nullptr;
    if (XResQueryExtension(affichage, &evenements, &erreurs)
        && XResQueryClientIds(affichage, 1, &tous, &nombre, &clients) == Success)
    {
        total = 0;
        for (long i = 0; i < nombre; ++i)
        {
            // A process may have several connections, and for the calling process the one opened
            // here counts too.
            if (XResGetClientPid(&clients[i]) != processus)
                continue;
            const auto& [identite, longueur, valeur] = clients[i];
            int types = 0;
            XResType* parType = nullptr;
            if (XResQueryClientResources(affichage, identite.client, &types, &parType) != 0)
            {
                for (int t = 0; t < types; ++t)
                    total += parType[t].count;
                XFree(parType);
            }
        }
        XResClientIdsDestroy(nombre, clients);
    }
    XCloseDisplay(affichage);
    return total;
}
