#pragma once

#include "reseau/Liaison.h"

#include <juce_events/juce_events.h>

#include <atomic>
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
// hands its "regler" messages to the owner.
class Membre : public juce::Thread
{
public:
    class Connexion : public Liaison
    {
    public:
        Connexion(Membre& membre, bool callbacksSurFilDesMessages);
        ~Connexion() override;

        void connectionMade() override {}
        void connectionLost() override;
        void messageReceived(const juce::MemoryBlock& bloc) override;

    private:
        Membre& membre;
    };

    Membre(const juce::String& plugin, const juce::String& role, const juce::String& version);
    ~Membre() override;

    void run() override;

    bool estRelie() const { return relie.load(); }
    void envoyer(const juce::var& message);
    void definirPiste(const juce::String& nom);
    juce::var bonjour();
    void traiter(const juce::var& message);

    const juce::String& identite() const { return id; }

    // A copy of the last track name the host reported, taken under the lock.
    juce::String lirePiste();

    // Installed by the owner before the thread starts; an empty one does nothing.
    std::function<juce::var()> lireParametres;
    std::function<void(const juce::String& parametre, float valeur)> reglerValeur;
    std::function<void(const juce::String& parametre, float brut)> reglerBrut;
    std::function<void(const juce::var&)> surMessage;
    std::function<void()> surRelie; // on the member's thread, once it has greeted a leader
    juce::String logiciel;

private:
    void envoyerSiChange();
    void balayer();
    void remplacerConnexion(std::unique_ptr<Connexion> nouvelle);
    bool saluer(const juce::var& parametres);
    juce::var lireEtat();
    juce::var salutation(const juce::String& pisteActuelle, const juce::var& parametres) const;
    bool connexionVivante();

    const juce::String plugin, role, version;
    const bool callbacksSurFilDesMessages = true;
    const juce::String id;
    std::unique_ptr<Connexion> connexion;
    std::mutex verrou;
    juce::String piste;
    juce::String dernierEtat;
    std::atomic<bool> relie { false };

    JUCE_DECLARE_NON_COPYABLE(Membre)
};
} // namespace orvelle::reseau
