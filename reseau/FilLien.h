#pragma once

#include "reseau/Prise.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace orvelle::reseau
{
using Horloge = std::chrono::steady_clock;

// The one thread of a process that serves the link of all its members: it
// waits on all their sockets and due times at once, so one more member adds
// no thread. It lives while a member holds it; a new member after the last
// one has gone starts a new one.
class FilLien : private juce::Thread
{
public:
    // What a client waits for: its socket (-1: none), to read or to write,
    // and the time it must be served by even if the socket stays quiet.
    struct Attente
    {
        int handle = -1;
        bool lire = false, ecrire = false;
        Horloge::time_point echeance = Horloge::time_point::max();
    };

    // Served on the link thread only, under the thread's lock: it must never
    // block, nor join or leave a link thread itself.
    class Client
    {
    public:
        virtual ~Client() = default;
        virtual Attente attente(Horloge::time_point maintenant) = 0;
        virtual void servir(bool lisible, bool inscriptible, Horloge::time_point maintenant) = 0;
    };

    ~FilLien() override;

    // The process's link thread, started at this priority when it is not running.
    static std::shared_ptr<FilLien> partage(juce::Thread::Priority priorite);

    void ajouter(Client& client);

    // Once it returns the client is not being served and never will be again.
    // Never called on the link thread.
    void retirer(Client& client);

    // Makes the thread ask its clients again what they wait for; any thread.
    void reveiller();

    // The first multiple of the period after now, the same for every member, so
    // that periodic work of many members wakes the thread once.
    static Horloge::time_point prochainTic(Horloge::time_point maintenant, std::chrono::milliseconds periode);

    static constexpr const char* nom = "Reseau Orvelle";

private:
    struct Inscrit
    {
        Client* client;
        std::uint64_t numero;
    };

    FilLien();
    void run() override;
    int preparerAttente(std::vector<prise::Guet>& guets, std::vector<Inscrit>& servis);
    void servirPrets(const std::vector<prise::Guet>& guets, const std::vector<Inscrit>& servis);

    prise::Sonnette sonnette;
    std::mutex verrou; // held while clients are served and while the list changes
    std::vector<Inscrit> inscrits;
    std::uint64_t compteur = 0;

    JUCE_DECLARE_NON_COPYABLE(FilLien)
};
} // namespace orvelle::reseau
