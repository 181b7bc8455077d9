// Arbitrary bytes as the stream of one link connection, cut into frames and
// handed to a member (a whole plug-in instance obeying "regler") and to a
// leader, as their connections would: nothing may crash, hang or exhaust
// memory, and no parameter may become non-finite or leave its range.
#include "plugin/QuilloraProcessor.h"
#include "reseau/Chef.h"
#include "reseau/Messages.h"
#include "reseau/Trames.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
struct Banc
{
    Banc()
    {
        // Only the handling is fuzzed: the instance does not look for a leader.
        processeur.membre.stopThread();
    }

    void recevoir(const juce::MemoryBlock& charge)
    {
        const auto message = orvelle::reseau::lireBloc(charge);
        processeur.membre.traiter(message);
        chef.traiter(nullptr, message);
        orvelle::reseau::texteJson(chef.lireMembres().begin()->second.dernierMessage); // what a leader prints
    }

    void verifierParametres()
    {
        for (auto* p : processeur.getParameters())
            if (const auto* parametre = dynamic_cast<const juce::RangedAudioParameter*>(p))
            {
                const float valeur = parametre->getValue();
                if (! (valeur >= 0.0f && valeur <= 1.0f))
                    __builtin_trap();
            }
    }

    juce::ScopedJuceInitialiser_GUI runtime;
    QuilloraProcessor processeur;
    orvelle::reseau::Chef chef;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Banc banc;
    orvelle::reseau::LecteurTrames lecteur;
    lecteur.ajouter(reinterpret_cast<const char*>(data), size, [](juce::MemoryBlock&& charge) { banc.recevoir(charge); });
    banc.verifierParametres();
    return 0;
}
