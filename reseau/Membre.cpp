#include "reseau/Membre.h"

#include "reseau/Messages.h"

#include <cstdlib>

namespace orvelle::reseau
{
namespace
{
constexpr int portParDefaut = 47860;
constexpr int portMinimumExclu = 1024;
constexpr int nombrePorts = 6;
constexpr int delaiConnexionMs = 250;
constexpr int periodeRelieMs = 250;
constexpr int periodeRechercheMs = 2000;
constexpr int arretFilMs = 3000;
constexpr const char* adresseLocale = "127.0.0.1";
} // namespace

int portDepuisTexte(const juce::String& texte)
{
    const int nombre = std::atoi(texte.toRawUTF8());
    return nombre > portMinimumExclu ? nombre : portParDefaut;
}

int portReseau()
{
    static const int port = portDepuisTexte(juce::SystemStats::getEnvironmentVariable("ORVELLE_PORT_ESSAI", {}));
    return port;
}

Membre::Connexion::Connexion(Membre& m, bool surFilDesMessages)
    : InterprocessConnection(surFilDesMessages, magieOrvelle), membre(m)
{
}

Membre::Connexion::~Connexion() { disconnect(); }

void Membre::Connexion::connectionLost() { membre.relie = false; }

void Membre::Connexion::messageReceived(const juce::MemoryBlock& bloc) { membre.traiter(lireBloc(bloc)); }

Membre::Membre(const juce::String& p, const juce::String& r, const juce::String& v)
    : Thread("Reseau Orvelle"), plugin(p), role(r), version(v), id(juce::Uuid().toString())
{
}

Membre::~Membre()
{
    signalThreadShouldExit();
    notify();
    stopThread(arretFilMs);
    const std::lock_guard<std::mutex> garde(verrou);
    connexion.reset();
}

void Membre::envoyer(const juce::var& message)
{
    const std::lock_guard<std::mutex> garde(verrou);
    if (connexion != nullptr && relie)
        connexion->sendMessage(versBloc(message));
}

void Membre::definirPiste(const juce::String& nom)
{
    {
        const std::lock_guard<std::mutex> garde(verrou);
        if (nom == piste)
            return;
        piste = nom;
    }
    envoyer(objet({ { "type", "piste" }, { "piste", nom } }));
}

juce::String Membre::lirePiste()
{
    const std::lock_guard<std::mutex> garde(verrou);
    return piste;
}

juce::var Membre::bonjour()
{
    const auto pisteActuelle = lirePiste();
    return objet({ { "type", "bonjour" },
                   { "id", id },
                   { "plugin", plugin },
                   { "role", role },
                   { "version", version },
                   { "piste", pisteActuelle },
                   { "logiciel", logiciel },
                   { "parametres", lireParametres ? lireParametres() : juce::var(juce::Array<juce::var>()) } });
}

void Membre::traiter(const juce::var& message)
{
    const auto type = typeDe(message);
    if (type == "regler")
    {
        const auto parametre = message.getProperty("parametre", {}).toString();
        const auto* o = message.getDynamicObject();
        if (o->hasProperty("brut"))
        {
            if (reglerBrut)
                reglerBrut(parametre, static_cast<float>(static_cast<double>(o->getProperty("brut"))));
        }
        else if (reglerValeur)
            reglerValeur(parametre, static_cast<float>(static_cast<double>(o->getProperty("valeur"))));
        return;
    }
    if (type == "bienvenue")
        return;
    if (surMessage)
        surMessage(message);
}

void Membre::run()
{
    while (! threadShouldExit())
    {
        if (relie)
        {
            envoyerSiChange();
            wait(periodeRelieMs);
            continue;
        }
        balayer();
        wait(relie ? periodeRelieMs : periodeRechercheMs);
    }
}

// Only the member thread touches dernierEtat.
void Membre::envoyerSiChange()
{
    if (! lireParametres)
        return;
    const auto etat = lireParametres();
    const auto texte = texteJson(etat);
    if (texte == dernierEtat)
        return;
    dernierEtat = texte;
    envoyer(objet({ { "type", "parametres" }, { "parametres", etat } }));
}

void Membre::balayer()
{
    const int base = portReseau();
    for (int port = base; port < base + nombrePorts && ! threadShouldExit(); ++port)
    {
        auto nouvelle = std::make_unique<Connexion>(*this, callbacksSurFilDesMessages);
        if (! nouvelle->connectToSocket(adresseLocale, port, delaiConnexionMs))
            continue;

        const std::lock_guard<std::mutex> garde(verrou);
        connexion = std::move(nouvelle);
        relie = true;
        // A connection lost before the flag was set has already reported its
        // loss: ask the connection itself so the flag cannot outlive it.
        if (! connexion->isConnected())
            relie = false;
        dernierEtat = {};
        break;
    }

    if (relie)
    {
        const auto salut = bonjour();
        dernierEtat = texteJson(salut["parametres"]);
        const std::lock_guard<std::mutex> garde(verrou);
        if (connexion != nullptr)
            connexion->sendMessage(versBloc(salut));
        return;
    }

    const std::lock_guard<std::mutex> garde(verrou);
    connexion.reset();
}
} // namespace orvelle::reseau
