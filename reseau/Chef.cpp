#include "reseau/Chef.h"

#include "reseau/Messages.h"

namespace orvelle::reseau
{
namespace
{
constexpr bool callbacksSurFilDesMessages = true;
}

Chef::Client::Client(Chef& c) : InterprocessConnection(callbacksSurFilDesMessages, magieOrvelle), chef(c) {}

Chef::Client::~Client() { disconnect(); }

void Chef::Client::connectionMade() { sendMessage(versBloc(objet({ { "type", "bienvenue" } }))); }

void Chef::Client::connectionLost() { chef.retirer(this); }

void Chef::Client::messageReceived(const juce::MemoryBlock& bloc) { chef.traiter(this, lireBloc(bloc)); }

Chef::Chef() = default;

Chef::~Chef()
{
    vivant.reset();
    surChangement = nullptr;
    stop();
    const std::lock_guard<std::mutex> garde(verrou);
    clients.clear();
}

juce::InterprocessConnection* Chef::createConnectionObject()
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
