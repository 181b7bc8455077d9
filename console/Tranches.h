#pragma once

#include "dsp/TableParametres.h"
#include "reseau/Chef.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>
#include <vector>

// What the console shows of the link's members, read from the leader's table:
// one strip per member in member-number order. Everything here comes from
// outside the process, so texts are trimmed and numbers checked before use.
namespace orvelle::console
{
constexpr int nombreReglages = static_cast<int>(parametres::table.size());

// One setting as its member last reported it.
struct Reglage
{
    bool present = false; // the member reported this setting with a finite value
    double brut = 0.0;
    juce::String nom, texte;
};

struct Tranche
{
    int numero = 0;
    juce::String piste, plugin, version, logiciel;
    std::array<Reglage, nombreReglages> reglages;
    bool mesure = false; // a "mesures" has arrived
    double reduction = 0.0, entree = -150.0;
    juce::uint32 vuLe = 0;
};

using TableMembres = std::map<reseau::Chef::Client*, reseau::InfoMembre>;

// The strips of a member table, in member-number order, settings in host order.
std::vector<Tranche> tranchesDe(const TableMembres& membres);

// Silent for more than a second: the strip is greyed.
bool estSilencieux(const Tranche& tranche, juce::uint32 maintenant);

// A member's text as the console may draw it: no control characters, bounded length.
juce::String texteSur(const juce::String& texte);

// A setting's value snapped to its step and clamped to its range.
double valeurLegale(const parametres::Parametre& p, double brut);

// The value a key gives a setting at `brut`: Up/Right and Down/Left one step,
// Page Up/Down ten (one for a choice), Home/End the range's ends, Delete the
// default; none for another key.
std::optional<double> valeurPourTouche(const parametres::Parametre& p, double brut, const juce::KeyPress& touche);
} // namespace orvelle::console
