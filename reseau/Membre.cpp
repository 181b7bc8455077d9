#include "reseau/Membre.h"

#include "reseau/Messages.h"
#include "reseau/Prise.h"

#include <algorithm>

namespace orvelle::reseau
{
namespace
{
constexpr int portParDefaut = 47860;
constexpr int portMinimumExclu = 1024;
constexpr int portMaximum = 65535;
constexpr int nombrePorts = 6;
constexpr auto delaiConnexion = std::chrono::milliseconds(250);
constexpr auto periodeRelie = std::chrono::milliseconds(250);
constexpr auto periodeRecherche = std::chrono::milliseconds(2000);
constexpr const char* adresseLocale = "127.0.0.1";
constexpr int tailleMorceau = 16384;
// Queued sends beyond this cut the connection at once, before their time is up:
// a peer that reads nothing cannot make the queue grow.
constexpr size_t enFileMax = size_t { 4 } << 20;
// How soon a reader held back by a full message queue looks at it again.
constexpr auto attenteFile = std::chrono::milliseconds(5);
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

Membre::Membre(const juce::String& p, const juce::String& r, const juce::String& v)
    : plugin(p), role(r), version(v), id(juce::Uuid().toString()), relais(std::make_shared<Relais<Membre>>(this))
{
}

Membre::~Membre()
{
    stopThread();
    relais->detacher();
}

// The thread is joined outside the lock: the thread takes its own lock, then this one.
void Membre::startThread(juce::Thread::Priority priorite)
{
    auto partage = FilLien::partage(priorite);
    {
        const std::lock_guard<std::mutex> garde(verrou);
        if (fil != nullptr)
            return;
        fil = partage;
    }
    prochainEssai = Horloge::now();
    partage->ajouter(*this);
}

void Membre::stopThread()
{
    std::shared_ptr<FilLien> ancien;
    {
        const std::lock_guard<std::mutex> garde(verrou);
        ancien = std::move(fil);
    }
    if (ancien == nullptr)
        return;
    ancien->retirer(*this);
    fermerPrise();
}

void Membre::envoyer(const juce::var& message)
{
    auto octets = trame(versBloc(message));
    std::shared_ptr<FilLien> reveil;
    {
        const std::lock_guard<std::mutex> garde(verrou);
        if (! relie)
            return;
        mettreEnFile(std::move(octets));
        reveil = fil;
    }
    if (reveil != nullptr)
        reveil->reveiller();
}

// Under the lock. Each frame has delaiEnvoiMs from the moment it heads the
// queue; a queue over its bound marks the connection to be cut and takes nothing more.
void Membre::mettreEnFile(juce::MemoryBlock&& octets)
{
    if (octetsEnFile + octets.getSize() > enFileMax)
    {
        aCouper = true;
        relie = false;
        return;
    }
    if (sortie.empty())
        finTete = Horloge::now() + std::chrono::milliseconds(delaiEnvoiMs);
    octetsEnFile += octets.getSize();
    sortie.push_back(std::move(octets));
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

FilLien::Attente Membre::attente(Horloge::time_point maintenant)
{
    FilLien::Attente attente;
    attente.handle = handle;
    if (handle < 0)
    {
        attente.echeance = prochainEssai;
        return attente;
    }
    if (enConnexion)
    {
        attente.ecrire = true;
        attente.echeance = finConnexion;
        return attente;
    }
    // Reading waits while the message thread has too much to deliver.
    attente.lire = ! relais->plein(0);
    attente.echeance = std::min(prochainEtat, prochainesMesures);
    if (! attente.lire)
        attente.echeance = std::min(attente.echeance, maintenant + attenteFile);
    const std::lock_guard<std::mutex> garde(verrou);
    attente.ecrire = ! sortie.empty();
    if (aCouper)
        attente.echeance = maintenant;
    else if (attente.ecrire)
        attente.echeance = std::min(attente.echeance, finTete);
    return attente;
}

void Membre::servir(bool lisible, bool inscriptible, Horloge::time_point maintenant)
{
    if (handle < 0)
    {
        if (maintenant >= prochainEssai)
            balayer(portReseau(), maintenant);
        return;
    }
    if (enConnexion)
    {
        suivreConnexion(inscriptible, maintenant);
        return;
    }
    if ((lisible && ! lire()) || (inscriptible && ! ecrire(maintenant)) || envoiEnRetard(maintenant))
    {
        perdre(maintenant);
        return;
    }
    if (maintenant >= prochainEtat)
    {
        prochainEtat = FilLien::prochainTic(maintenant, periodeRelie);
        envoyerSiChange();
    }
    if (maintenant >= prochainesMesures)
    {
        prochainesMesures = FilLien::prochainTic(maintenant, std::chrono::milliseconds(periodeMesuresMs));
        envoyerMesures();
    }
}

// Ports in order from premierPort: a refusal on the loopback is known at
// once, so a sweep without a leader costs one pass of the thread. A
// connection still under way is followed by suivreConnexion.
void Membre::balayer(int premierPort, Horloge::time_point maintenant)
{
    const int fin = portReseau() + nombrePorts;
    for (int port = premierPort; port < fin; ++port)
    {
        const int nouvelle = prise::connecter(adresseLocale, port);
        if (nouvelle < 0)
            continue;
        const int etat = prise::etatConnexion(nouvelle);
        if (etat < 0)
        {
            prise::fermer(nouvelle);
            continue;
        }
        handle = nouvelle;
        portEssaye = port;
        if (etat > 0)
            etablir(maintenant);
        else
        {
            enConnexion = true;
            finConnexion = maintenant + delaiConnexion;
        }
        return;
    }
    prochainEssai = FilLien::prochainTic(maintenant, periodeRecherche);
}

void Membre::suivreConnexion(bool inscriptible, Horloge::time_point maintenant)
{
    const int etat = inscriptible ? prise::etatConnexion(handle) : 0;
    if (etat > 0)
        etablir(maintenant);
    else if (etat < 0 || maintenant >= finConnexion)
    {
        fermerPrise();
        balayer(portEssaye + 1, maintenant);
    }
}

void Membre::etablir(Horloge::time_point maintenant)
{
    enConnexion = false;
    trames = {};
    ++numeroConnexion;
    prochainEtat = FilLien::prochainTic(maintenant, periodeRelie);
    prochainesMesures = FilLien::prochainTic(maintenant, std::chrono::milliseconds(periodeMesuresMs));
    saluer();
}

// The greeting is queued and the member counts as linked in one hold of the
// lock: no other send (a track name, meters) can come before it, and the
// track name it carries is the latest. The state is read outside the lock:
// the provider reads the host's parameters.
void Membre::saluer()
{
    const auto etat = lireEtat();
    dernierEtat = texteJson(etat);
    {
        const std::lock_guard<std::mutex> garde(verrou);
        mettreEnFile(trame(versBloc(salutation(piste, etat))));
        relie = ! aCouper;
    }
    if (relie && surRelie)
        surRelie();
}

// One read per pass: the wait is level-triggered, so what remains is read on the next.
bool Membre::lire()
{
    char morceau[tailleMorceau];
    const int lus = prise::lire(handle, morceau, tailleMorceau);
    if (lus == prise::bloquee)
        return true;
    if (lus <= 0)
        return false;
    const auto numero = numeroConnexion.load();
    return trames.ajouter(morceau, static_cast<size_t>(lus), [&](juce::MemoryBlock&& bloc) {
        const auto taille = bloc.getSize();
        Relais<Membre>::poster(relais, [numero, bloc = std::move(bloc)](Membre& m) { m.recevoir(numero, bloc); }, taille);
    });
}

void Membre::recevoir(std::uint64_t numero, const juce::MemoryBlock& bloc)
{
    if (numero == numeroConnexion.load())
        traiter(lireBloc(bloc));
}

bool Membre::ecrire(Horloge::time_point maintenant)
{
    const std::lock_guard<std::mutex> garde(verrou);
    while (! sortie.empty())
    {
        const auto& tete = sortie.front();
        const auto reste = tete.getSize() - ecritsEnTete;
        const int ecrits = prise::ecrire(handle, static_cast<const char*>(tete.getData()) + ecritsEnTete,
                                         static_cast<int>(std::min(reste, static_cast<size_t>(tailleMorceau) * 4)));
        if (ecrits == prise::bloquee)
            return true;
        if (ecrits < 0)
            return false;
        ecritsEnTete += static_cast<size_t>(ecrits);
        if (ecritsEnTete < tete.getSize())
            continue;
        octetsEnFile -= tete.getSize();
        sortie.pop_front();
        ecritsEnTete = 0;
        finTete = maintenant + std::chrono::milliseconds(delaiEnvoiMs);
    }
    return true;
}

bool Membre::envoiEnRetard(Horloge::time_point maintenant)
{
    const std::lock_guard<std::mutex> garde(verrou);
    return aCouper || (! sortie.empty() && maintenant >= finTete);
}

// A lost member tries again soon, not at once: a leader that closes every
// connection (a full one) is not hammered.
void Membre::perdre(Horloge::time_point maintenant)
{
    fermerPrise();
    prochainEssai = maintenant + periodeRelie;
}

void Membre::fermerPrise()
{
    {
        const std::lock_guard<std::mutex> garde(verrou);
        relie = false;
        aCouper = false;
        sortie.clear();
        ecritsEnTete = octetsEnFile = 0;
    }
    ++numeroConnexion; // what this connection still has queued for the message thread is dropped
    if (handle >= 0)
        prise::fermer(handle);
    handle = -1;
    enConnexion = false;
}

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

void Membre::envoyerMesures()
{
    if (! lireMesures)
        return;
    const auto mesures = lireMesures();
    if (! mesures.isVoid())
        envoyer(mesures);
}
} // namespace orvelle::reseau
