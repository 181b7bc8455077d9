#include "reseau/Membre.h"

#include "reseau/Messages.h"

namespace orvelle::reseau
{
namespace
{
constexpr int portParDefaut = 47860;
constexpr int portMinimumExclu = 1024;
constexpr int portMaximum = 65535;
constexpr int nombrePorts = 6;
constexpr int delaiConnexionMs = 250;
constexpr int periodeRelieMs = 250;
constexpr int periodeRechercheMs = 2000;
constexpr int arretFilMs = 3000;
constexpr const char* adresseLocale = "127.0.0.1";
} // namespace

// atoi's reading (leading blanks, a sign, digits up to the first other
// character), but a long run of digits saturates instead of overflowing.
int portDepuisTexte(const juce::String& texte)
{
    auto c = texte.getCharPointer();
    while (*c == ' ' || (*c >= '\t' && *c <= '\r'))
        ++c;
    const bool negatif = *c == '-';
    if (*c == '-' || *c == '+')
        ++c;
    int nombre = 0;
    for (; *c >= '0' && *c <= '9'; ++c)
        if (nombre <= portMaximum)
            nombre = nombre * 10 + static_cast<int>(*c - '0');
    if (negatif)
        nombre = -nombre;
    const bool dansLaPlage = nombre > portMinimumExclu && nombre <= portMaximum - (nombrePorts - 1);
    return dansLaPlage ? nombre : portParDefaut;
}

int portReseau()
{
    static const int port = portDepuisTexte(juce::SystemStats::getEnvironmentVariable("ORVELLE_PORT_ESSAI", {}));
    return port;
}

Membre::Connexion::Connexion(Membre& m, bool surFilDesMessages)
    : Liaison(surFilDesMessages), membre(m)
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
    remplacerConnexion(nullptr);
}

// The old connection is closed outside the lock, since closing waits for a
// callback of it that may be running on the message thread, and before the
// new one is stored, so that its late report of loss cannot clear the new
// flag. The new one does not count as linked yet: it must greet first.
void Membre::remplacerConnexion(std::unique_ptr<Connexion> nouvelle)
{
    std::unique_ptr<Connexion> ancienne;
    {
        const std::lock_guard<std::mutex> garde(verrou);
        ancienne = std::move(connexion);
        relie = false;
    }
    ancienne.reset();
    const std::lock_guard<std::mutex> garde(verrou);
    connexion = std::move(nouvelle);
}

// The greeting goes out and the member counts as linked in one hold of the
// lock: no other send (a track name, meters) can come before it, and the
// track name it carries is the latest. A connection lost before the flag is
// set has already reported its loss: the flag follows the connection itself,
// so it cannot outlive it.
bool Membre::saluer(const juce::var& parametres)
{
    const std::lock_guard<std::mutex> garde(verrou);
    if (connexion == nullptr || ! connexion->isConnected())
        return false;
    connexion->sendMessage(versBloc(salutation(piste, parametres)));
    relie = connexion->isConnected();
    return relie;
}

bool Membre::connexionVivante()
{
    const std::lock_guard<std::mutex> garde(verrou);
    return connexion != nullptr && connexion->isConnected();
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

juce::var Membre::bonjour() { return salutation(lirePiste(), lireEtat()); }

juce::var Membre::lireEtat() { return lireParametres ? lireParametres() : juce::var(juce::Array<juce::var>()); }

juce::var Membre::salutation(const juce::String& pisteActuelle, const juce::var& parametres) const
{
    return objet({ { "type", "bonjour" },
                   { "id", id },
                   { "plugin", plugin },
                   { "role", role },
                   { "version", version },
                   { "piste", pisteActuelle },
                   { "logiciel", logiciel },
                   { "parametres", parametres } });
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
        // The connection's own state, not only its report on the message
        // thread: a member whose reader stopped rejoins within one pass.
        if (relie && ! connexionVivante())
            relie = false;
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

        remplacerConnexion(std::move(nouvelle));
        // Read outside the lock: the state provider reads the host's parameters.
        const auto etat = lireEtat();
        dernierEtat = texteJson(etat);
        if (saluer(etat))
        {
            if (surRelie)
                surRelie();
            return;
        }
        break;
    }
    remplacerConnexion(nullptr);
}
} // namespace orvelle::reseau
