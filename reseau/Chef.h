#pragma once

#include "reseau/Liaison.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace orvelle::reseau
{
// What the leader knows of one member.
struct InfoMembre
{
    int numero = 0; // 0: not yet numbered
    juce::String id, plugin, role, version, piste, logiciel;
    juce::var parametres;
    juce::var dernierMessage;
    juce::uint32 vuLe = 0;
};

// The leader end of the link: accepts members, greets each with "bienvenue"
// and keeps one record per member from its messages. Its own thread accepts
// the connections, at most clientsMax at once.
class Chef : private juce::Thread
{
public:
    class Client : public Liaison
    {
    public:
        explicit Client(Chef& chef);
        ~Client() override;

        void connectionMade() override;
        void connectionLost() override;
        void messageReceived(const juce::MemoryBlock& bloc) override;

    private:
        Chef& chef;
    };

    Chef();
    ~Chef() override;

    // Listens on the port of the given address (the loopback one for the link).
    bool beginWaitingForSocket(int port, const juce::String& adresse);
    void stop();

    void traiter(Client* client, const juce::var& message);
    void retirer(Client* client);

    // Message thread only.
    const std::map<Client*, InfoMembre>& lireMembres() const { return membres; }

    // Connections held at once; one more is closed as soon as it is accepted.
    static constexpr int clientsMax = 64;

    std::function<void()> surChangement;

protected:
    Client* createConnectionObject();

private:
    void run() override;
    void accepter();
    bool complet();

    int compteur = 1;
    std::mutex verrou;
    std::vector<std::unique_ptr<Client>> clients;
    std::shared_ptr<int> vivant = std::make_shared<int>(0);
    std::map<Client*, InfoMembre> membres;
    std::unique_ptr<juce::StreamingSocket> ecoute;

    JUCE_DECLARE_NON_COPYABLE(Chef)
};
} // namespace orvelle::reseau
