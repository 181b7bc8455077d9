/*
 * Keeps one array of raw values that both sides share under a mutex: the network member's
 * callbacks read it to build the full parameter list and write received settings into it, while
 * the test looks at it or changes it through the public methods. The callbacks must be in place
 * before the member's thread starts, so starting it is the constructor's last step.
 */
#pragma once

// A member of the link that answers as Quillora does, inside the test process:
// seven settings from the parameter table, each "regler" with "brut" applied,
// recorded and reported back in its next "parametres", and "mesures" on demand.
#include "console/Tranches.h"
#include "reseau/Membre.h"
#include "reseau/Messages.h"

#include <array>
#include <mutex>

class MembreEmule
{
public:
    explicit MembreEmule(const juce::String& piste, const juce::String& logiciel = "quillora play")
    {
        for (size_t i = 0; i < valeurs.size(); ++i)
            valeurs[i] = parametres::table[i].defaut;
        membre.logiciel = logiciel;
        membre.definirPiste(piste);
        // Both callbacks capture this object's address, so it must stay in place while the member
        // runs.
        membre.lireParametres = [this] { return etat(); };
        membre.reglerBrut = [this](const juce::String& id, float brut) { regler(id, brut); };
        membre.startThread(juce::Thread::Priority::low);
    }

    // "id value" for each setting received, in order.
    juce::StringArray recus() const
    {
        const std::lock_guard<std::mutex> garde(verrou);
        return recu;
    }

    double valeur(const char* id) const
    {
        const std::lock_guard<std::mutex> garde(verrou);
        return valeurs[parametres::indice(id)];
    }

    // Stores the value as given, without valeurLegale and without an entry in recus(); nothing is
    // sent, so the change shows in the next list that etat() builds.
    void fixer(const char* id, double brut)
    {
        const std::lock_guard<std::mutex> garde(verrou);
        valeurs[parametres::indice(id)] = brut;
    }

    void mesurer(double reduction, double entree)
    {
        membre.envoyer(orvelle::reseau::objet({ { "type", "mesures" }, { "reduction", reduction }, { "entree", entree } }));
    }

    orvelle::reseau::Membre membre { "Quillora", "plugin", "1.0.0" };

private:
    juce::var etat() const
    {
        constexpr int pasContinu = 2147483647;
        const std::lock_guard<std::mutex> garde(verrou);
        // The lock is held for the whole loop, so the list is one consistent snapshot.
        juce::Array<juce::var> liste;
        for (size_t i = 0; i < valeurs.size(); ++i)
        {
            const auto& p = parametres::table[i];
            const double v = valeurs[i];
            // "valeur" is the linear position in the range: from -60 to 0, a raw -15 gives 45 / 60
            // = 0.75.
            liste.add(orvelle::reseau::objet({ { "id", p.id },
                                               { "nom", p.nom },
                                               { "valeur", (v - p.debut) / (p.fin - p.debut) },
                                               { "brut", v },
                                               { "texte", juce::String(juce::CharPointer_UTF8(parametres::texteAffiche(p, v).c_str())) },
                                               { "pas", p.estChoix() ? p.nombreChoix : pasContinu } }));
        }
        return liste;
    }

    void regler(const juce::String& id, float brut)
    {
        const auto i = parametres::indice(id.toStdString());
        // An unknown id is dropped, neither stored nor recorded.
        if (i >= parametres::table.size())
            return;
        const std::lock_guard<std::mutex> garde(verrou);
        valeurs[i] = orvelle::console::valeurLegale(parametres::table[i], brut);
        // Records the number as received, before valeurLegale: recus() tells what was sent,
        // valeur() what was kept.
        recu.add(id + " " + juce::String(brut));
    }

    mutable std::mutex verrou;
    std::array<double, parametres::table.size()> valeurs {};
    juce::StringArray recu;
};
