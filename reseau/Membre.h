#pragma once

#include "reseau/FilLien.h"
#include "reseau/Relais.h"
#include "reseau/Trames.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orvelle::reseau
{
// The link's base port: ORVELLE_PORT_ESSAI read with atoi's rules, without
// overflow, when its six ports all lie within 1025 to 65535, else 47860.
// Read once per process.
int portReseau();

// The rule behind portReseau, for a given text of the environment variable.
int portDepuisTexte(const juce::String& texte);

// The member end of the link: finds the leader on ports P to P + 5 of the
// local machine, greets it, keeps it informed of the parameter state and
// hands its "regler" messages to the owner. Its connection is its own, but
// the thread that serves it is the process's link thread, shared by all members.
class Membre : private FilLien::Client
{
public:
    Membre(const juce::String& plugin, const juce::String& role, const juce::String& version);
    ~Membre() override;

    // Joins the process's link thread (started at this priority if none is
    // running) and looks for a leader at once.
    void startThread(juce::Thread::Priority priorite = juce::Thread::Priority::normal);

    // Leaves the link thread and closes the connection: once it returns, no
    // callback of the member runs on that thread.
    void stopThread();

    bool estRelie() const { return relie.load(); }

    // Queues a message while linked; never waits on the peer. A message that
    // cannot go out within delaiEnvoiMs cuts the connection.
    void envoyer(const juce::var& message);
    void definirPiste(const juce::String& nom);
    juce::var bonjour();
    void traiter(const juce::var& message);

    const juce::String& identite() const { return id; }

    // A copy of the last track name the host reported, taken under the lock.
    juce::String lirePiste();

    // Installed by the owner before startThread; an empty one does nothing.
    std::function<juce::var()> lireParametres;
    std::function<void(const juce::String& parametre, float valeur)> reglerValeur;
    std::function<void(const juce::String& parametre, float brut)> reglerBrut;
    std::function<void(const juce::var&)> surMessage;
    std::function<void()> surRelie; // on the link thread, once it has greeted a leader
    // On the link thread every periodeMesuresMs while linked: a message to send, or void.
    std::function<juce::var()> lireMesures;
    juce::String logiciel;

    static constexpr int delaiEnvoiMs = 250;
    static constexpr int periodeMesuresMs = 300;

private:
    FilLien::Attente attente(Horloge::time_point maintenant) override;
    void servir(bool lisible, bool inscriptible, Horloge::time_point maintenant) override;

    void balayer(int premierPort, Horloge::time_point maintenant);
    void suivreConnexion(bool inscriptible, Horloge::time_point maintenant);
    void etablir(Horloge::time_point maintenant);
    void saluer();
    bool lire();
    bool ecrire(Horloge::time_point maintenant);
    bool envoiEnRetard(Horloge::time_point maintenant);
    void perdre(Horloge::time_point maintenant);
    void fermerPrise();
    void mettreEnFile(juce::MemoryBlock&& octets);
    void recevoir(std::uint64_t numero, const juce::MemoryBlock& bloc);
    void envoyerSiChange();
    void envoyerMesures();
    juce::var lireEtat();
    juce::var salutation(const juce::String& pisteActuelle, const juce::var& parametres) const;

    const juce::String plugin, role, version;
    const juce::String id;
    const std::shared_ptr<Relais<Membre>> relais;

    // The link thread's own, and the caller's of stopThread once it has left.
    int handle = -1;
    bool enConnexion = false;
    int portEssaye = 0;
    Horloge::time_point prochainEssai, finConnexion, prochainEtat, prochainesMesures;
    LecteurTrames trames;
    juce::String dernierEtat;
    // The connection a message came on: one of a closed connection is dropped.
    std::atomic<std::uint64_t> numeroConnexion { 0 };

    // Guarded by verrou.
    std::mutex verrou;
    std::shared_ptr<FilLien> fil;
    std::deque<juce::MemoryBlock> sortie; // whole frames, the first one maybe partly written
    size_t ecritsEnTete = 0, octetsEnFile = 0;
    Horloge::time_point finTete;
    bool aCouper = false;
    juce::String piste;
    std::atomic<bool> relie { false };

    JUCE_DECLARE_NON_COPYABLE(Membre)
};
} // namespace orvelle::reseau
