#include "reseau/Liaison.h"

#include "reseau/Prise.h"
#include "reseau/Trames.h"

#include <climits>
#include <thread>

namespace orvelle::reseau
{
namespace
{
constexpr int periodeLectureMs = 100; // how soon a reader notices it must stop
constexpr int arretLecteurMs = 2000;
constexpr int tailleMorceau = 16384;
constexpr int attenteFileMs = 5; // how often a reader held back looks at the queue again

// The send lock, waited for until the deadline at most. It polls rather than
// using timed_mutex::try_lock_until, whose steady-clock wait
// (pthread_mutex_clocklock) ThreadSanitizer 14 does not see: it then reports
// every unlock as an unlock of an unlocked mutex.
std::unique_lock<std::mutex> verrouillerAvant(std::mutex& verrou, std::chrono::steady_clock::time_point fin)
{
    constexpr auto pas = std::chrono::milliseconds(1);
    std::unique_lock<std::mutex> garde(verrou, std::try_to_lock);
    while (! garde.owns_lock() && std::chrono::steady_clock::now() < fin)
    {
        std::this_thread::sleep_for(pas);
        garde.try_lock();
    }
    return garde;
}
} // namespace

class Liaison::Lecteur : public juce::Thread
{
public:
    explicit Lecteur(Liaison& l) : Thread("Lien Orvelle"), liaison(l) {}
    void run() override { liaison.lire(); }

private:
    Liaison& liaison;
};

Liaison::Liaison(bool callbacksSurFilDesMessages)
    : viaFilDesMessages(callbacksSurFilDesMessages), relais(std::make_shared<Relais<Liaison>>(nullptr))
{
}

Liaison::~Liaison() { disconnect(); }

bool Liaison::connectToSocket(const juce::String& hote, int port, int delaiMs)
{
    disconnect();
    auto socket = std::make_unique<juce::StreamingSocket>();
    if (! socket->connect(hote, port, delaiMs))
        return false;
    initialiseWithSocket(std::move(socket));
    return isConnected();
}

void Liaison::initialiseWithSocket(std::unique_ptr<juce::StreamingSocket> socket)
{
    disconnect();
    if (socket == nullptr || ! prise::preparer(socket->getRawSocketHandle()))
        return;
    {
        const std::lock_guard<std::mutex> garde(verrouEnvoi);
        handle = socket->getRawSocketHandle();
        prise = std::move(socket);
    }
    relais = std::make_shared<Relais<Liaison>>(this);
    ouverte = true;
    poster([](Liaison& l) { l.connectionMade(); });
    lecteur = std::make_unique<Lecteur>(*this);
    lecteur->startThread();
}

void Liaison::disconnect()
{
    relais->detacher();
    {
        const std::lock_guard<std::mutex> garde(verrouEnvoi);
        ouverte = false;
        if (prise != nullptr && prise->getRawSocketHandle() >= 0)
            prise::couper(handle);
    }
    if (lecteur != nullptr)
    {
        lecteur->stopThread(arretLecteurMs);
        lecteur.reset();
    }
    const std::lock_guard<std::mutex> garde(verrouEnvoi);
    prise.reset();
    handle = -1;
}

bool Liaison::sendMessage(const juce::MemoryBlock& message)
{
    const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(delaiEnvoiMs);
    auto garde = verrouillerAvant(verrouEnvoi, fin);
    if (! garde.owns_lock() || ! ouverte || prise == nullptr)
        return false;
    if (ecrireAvant(trame(message), fin))
        return true;
    // A peer that does not read in time loses the connection; the reader then
    // sees its end and reports it.
    ouverte = false;
    prise::couper(handle);
    return false;
}

bool Liaison::ecrireAvant(const juce::MemoryBlock& bloc, std::chrono::steady_clock::time_point fin)
{
    const auto* octets = static_cast<const char*>(bloc.getData());
    size_t reste = bloc.getSize();
    while (reste > 0)
    {
        const int ecrits = prise::ecrire(handle, octets, static_cast<int>(std::min(reste, static_cast<size_t>(INT_MAX))));
        if (ecrits > 0)
        {
            octets += ecrits;
            reste -= static_cast<size_t>(ecrits);
            continue;
        }
        const auto resteMs = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now()).count();
        if (ecrits != prise::bloquee || resteMs <= 0 || prise::attendre(handle, false, static_cast<int>(resteMs)) < 0)
            return false;
    }
    return true;
}

void Liaison::lire()
{
    LecteurTrames trames;
    std::vector<char> morceau(tailleMorceau);
    const auto recevoir = [this](juce::MemoryBlock&& bloc) { livrerMessage(std::move(bloc)); };
    while (ouverte && ! juce::Thread::currentThreadShouldExit())
    {
        const int pret = prise::attendre(handle, true, periodeLectureMs);
        if (pret == 0)
            continue;
        const int lus = pret < 0 ? -1 : prise::lire(handle, morceau.data(), tailleMorceau);
        if (lus == prise::bloquee)
            continue;
        if (lus <= 0 || ! trames.ajouter(morceau.data(), static_cast<size_t>(lus), recevoir))
            break;
    }
    finirLecture();
}

void Liaison::livrerMessage(juce::MemoryBlock&& bloc)
{
    // Reading waits until the message thread catches up.
    while (relais->plein(bloc.getSize()))
    {
        if (juce::Thread::currentThreadShouldExit())
            return;
        juce::Thread::sleep(attenteFileMs);
    }
    const auto taille = bloc.getSize();
    poster([bloc = std::move(bloc)](Liaison& l) { l.messageReceived(bloc); }, taille);
}

// Every end of reading is a loss; the descriptor goes at once, not when the
// owner gets round to destroying the connection.
void Liaison::finirLecture()
{
    {
        const std::lock_guard<std::mutex> garde(verrouEnvoi);
        ouverte = false;
        if (prise != nullptr)
            prise->close();
    }
    poster([](Liaison& l) { l.connectionLost(); });
}

void Liaison::poster(std::function<void(Liaison&)> rappel, size_t octets)
{
    if (viaFilDesMessages)
        Relais<Liaison>::poster(relais, std::move(rappel), octets);
    else
        relais->appeler(rappel);
}
} // namespace orvelle::reseau
