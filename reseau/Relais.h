#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace orvelle::reseau
{
// Hands callbacks to the message thread on behalf of a target that may be
// destroyed before they run: shared with the posted callbacks, it calls
// them only while still attached, and counts what waits to run, so that a
// reader can stop reading when the message thread falls behind.
template <typename Cible>
class Relais
{
public:
    explicit Relais(Cible* c) : cible(c) {}

    // Once it returns, no callback is running and none will run.
    void detacher()
    {
        const std::lock_guard<std::recursive_mutex> garde(verrou);
        cible = nullptr;
    }

    void appeler(const std::function<void(Cible&)>& rappel)
    {
        const std::lock_guard<std::recursive_mutex> garde(verrou);
        if (cible != nullptr)
            rappel(*cible);
    }

    // Beyond these, in number or in bytes, a message of this size must wait.
    bool plein(size_t taille) const
    {
        const auto octets = octetsEnAttente.load();
        return enAttente.load() >= enAttenteMax || (octets > 0 && octets + taille > octetsEnAttenteMax);
    }

    static void poster(const std::shared_ptr<Relais>& relais, std::function<void(Cible&)> rappel, size_t octets)
    {
        const auto retirer = [relais, octets] {
            --relais->enAttente;
            relais->octetsEnAttente -= octets;
        };
        ++relais->enAttente;
        relais->octetsEnAttente += octets;
        if (! juce::MessageManager::callAsync([relais, rappel = std::move(rappel), retirer] {
                relais->appeler(rappel);
                retirer();
            }))
            retirer();
    }

    // Messages read but not yet delivered: a flood cannot grow the queue past these.
    static constexpr int enAttenteMax = 64;
    static constexpr size_t octetsEnAttenteMax = size_t { 1 } << 20;

private:
    std::recursive_mutex verrou;
    Cible* cible;
    std::atomic<int> enAttente { 0 };
    std::atomic<size_t> octetsEnAttente { 0 };
};
} // namespace orvelle::reseau
