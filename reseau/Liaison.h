#pragma once

#include "reseau/Relais.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace orvelle::reseau
{
// One end of a link connection: JUCE's interprocess frames over a
// juce::StreamingSocket, read by a thread of its own that only hands the
// payloads, and the end of the connection, to the message thread. Unlike
// JUCE's own connection it bounds what a peer can make it allocate, reports
// every end of its reading as a loss, and bounds every send in time.
class Liaison
{
public:
    explicit Liaison(bool callbacksSurFilDesMessages);
    virtual ~Liaison();

    bool connectToSocket(const juce::String& hote, int port, int delaiMs);

    // Takes over a connected (for example accepted) socket and starts reading it.
    void initialiseWithSocket(std::unique_ptr<juce::StreamingSocket> socket);

    // Sends one frame. A send that cannot finish within delaiEnvoiMs, held lock
    // included, cuts the connection, which is then reported lost.
    bool sendMessage(const juce::MemoryBlock& message);

    // Closes the connection; no callback runs once it returns. A derived class
    // calls it in its destructor, while its callbacks still exist.
    void disconnect();

    // True from the connection until its reader stops or a send cuts it.
    bool isConnected() const { return ouverte.load(); }

    virtual void connectionMade() = 0;
    virtual void connectionLost() = 0;
    virtual void messageReceived(const juce::MemoryBlock& message) = 0;

    static constexpr int delaiEnvoiMs = 250;

private:
    class Lecteur;

    void lire();
    void livrerMessage(juce::MemoryBlock&& bloc);
    void finirLecture();
    void poster(std::function<void(Liaison&)> rappel, size_t octets = 0);
    bool ecrireAvant(const juce::MemoryBlock& bloc, std::chrono::steady_clock::time_point fin);

    const bool viaFilDesMessages;
    std::shared_ptr<Relais<Liaison>> relais;
    // Serialises the sends and guards the socket against closing under a send.
    std::mutex verrouEnvoi;
    std::unique_ptr<juce::StreamingSocket> prise;
    int handle = -1;
    std::atomic<bool> ouverte { false };
    std::unique_ptr<Lecteur> lecteur;

    JUCE_DECLARE_NON_COPYABLE(Liaison)
};
} // namespace orvelle::reseau
