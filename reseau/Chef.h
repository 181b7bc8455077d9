#pragma once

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
// and keeps one record per member from its messages.
class Chef : public juce::InterprocessConnectionServer
{
public:
    class Client : public juce::InterprocessConnection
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

    void traiter(Client* client, const juce::var& message);
    void retirer(Client* client);

    // Message thread only.
    const std::map<Client*, InfoMembre>& lireMembres() const { return membres; }

    std::function<void()> surChangement;

protected:
    juce::InterprocessConnection* createConnectionObject() override;

private:
    int compteur = 1;
    std::mutex verrou;
    std::vector<std::unique_ptr<Client>> clients;
    std::shared_ptr<int> vivant = std::make_shared<int>(0);
    std::map<Client*, InfoMembre> membres;

    JUCE_DECLARE_NON_COPYABLE(Chef)
};
} // namespace orvelle::reseau
