#include "reseau/Chef.h"

#include "reseau/Messages.h"
#include "reseau/Prise.h"

namespace orvelle::reseau
{
namespace
{
constexpr bool callbacksSurFilDesMessages = true;
constexpr int periodeAccueilMs = 100; // how soon the accepting thread notices it must stop
constexpr int arretAccueilMs = 2000;
} // namespace

Chef::Client::Client(Chef& c) : Liaison(callbacksSurFilDesMessages), chef(c) {}

Chef::Client::~Client() { disconnect(); }

void Chef::Client::connectionMade() { sendMessage(versBloc(objet({ { "type", "bienvenue" } }))); }

void Chef::Client::connectionLost() { chef.retirer(this); }

void Chef::Client::messageReceived(const juce::MemoryBlock& bloc) { chef.traiter(this, lireBloc(bloc)); }

Chef::Chef() : Thread("Chef Orvelle") {}

Chef::~Chef()
{
    vivant.reset();
    surChangement = nullptr;
    stop();
    const std::lock_guard<std::mutex> garde(verrou);
    clients.clear();
}

bool Chef::beginWaitingForSocket(int port, const juce::String& adresse)
{
    stop();
    auto socket = std::make_unique<juce::StreamingSocket>();
    // Non-blocking, so that a connection that vanishes between the wait and
    // the accept cannot block the accepting thread.
    if (! socket->createListener(port, adresse) || ! prise::preparer(socket->getRawSocketHandle()))
        return false;
    ecoute = std::move(socket);
    startThread();
    return true;
}

void Chef::stop()
{
    stopThread(arretAccueilMs);
    ecoute.reset();
}

void Chef::run()
{
    while (! threadShouldExit())
    {
        const int pret = prise::attendre(ecoute->getRawSocketHandle(), true, periodeAccueilMs);
        if (pret > 0)
            accepter();
        else if (pret < 0)
            wait(periodeAccueilMs);
    }
}

// Beyond clientsMax a member is closed at once rather than left waiting: it
// sees the end of the connection and tries again later. A client counts until
// the message thread has destroyed it, so a stalled message thread cannot
// let the list grow either.
void Chef::accepter()
{
    std::unique_ptr<juce::StreamingSocket> socket(ecoute->waitForNextConnection());
    if (socket == nullptr || complet())
        return;
    createConnectionObject()->initialiseWithSocket(std::move(socket));
}

bool Chef::complet()
{
    const std::lock_guard<std::mutex> garde(verrou);
    return clients.size() >= static_cast<size_t>(clientsMax);
}

Chef::Client* Chef::createConnectionObject()
{
    auto client = std::make_unique<Client>(*this);
    auto* brut = client.get();
    const std::lock_guard<std::mutex> garde(verrou);
    clients.push_back(std::move(client));
    return brut;
}

void Chef::traiter(Client* client, const juce::var& message)
{
    auto& info = membres[client];
    if (info.numero == 0)
        info.numero = compteur++;
    info.vuLe = juce::Time::getMillisecondCounter();

    const auto type = typeDe(message);
    const auto texte = [&](const char* nom) { return message.getProperty(nom, {}).toString(); };
    if (type == "bonjour")
    {
        info.id = texte("id");
        info.plugin = texte("plugin");
        info.role = texte("role");
        info.version = texte("version");
        info.piste = texte("piste");
        info.logiciel = texte("logiciel");
        info.parametres = message.getProperty("parametres", {});
    }
    else if (type == "parametres")
        info.parametres = message.getProperty("parametres", {});
    else if (type == "piste")
        info.piste = texte("piste");
    else
        info.dernierMessage = message;

    if (surChangement)
        surChangement();
}

// The connection object is destroyed later, never inside its own callback.
void Chef::retirer(Client* client)
{
    membres.erase(client);
    if (surChangement)
        surChangement();

    juce::MessageManager::callAsync([this, client, enVie = std::weak_ptr<int>(vivant)] {
        if (enVie.expired())
            return;
        const std::lock_guard<std::mutex> garde(verrou);
        clients.erase(std::remove_if(clients.begin(), clients.end(), [client](const auto& c) { return c.get() == client; }),
                      clients.end());
    });
}
} // namespace orvelle::reseau
