#pragma once

#include "dsp/Reglages.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// The seven parameters in host order: identity, range, default, unit, how
// their values are written, and the value each setting gives the engine. The
// engine, the plug-in's parameter layout, the Auto analysis, the window and the
// command line all read this one table.
namespace parametres
{
enum class Ecriture
{
    decibels, // signed, one decimal
    pourcent, // whole percents
    choix     // the choice's label
};

struct Choix
{
    const char* etiquette; // as the host shows it: "0.1 ms"
    float valeur;          // what the engine receives
};

struct Parametre
{
    const char* id;
    const char* nom;
    float debut, fin, pas; // the plain range; a choice runs over its indexes
    float defaut;          // plain value; a choice's index
    const char* unite;     // the host's label
    Ecriture ecriture;
    const Choix* choix;
    int nombreChoix;

    constexpr bool estChoix() const { return nombreChoix > 0; }
    constexpr const Choix& option(int index) const { return choix[index]; }
};

inline constexpr Choix ratios[] { { "2:1", 2.0f }, { "4:1", 4.0f }, { "10:1", 10.0f } };
inline constexpr Choix attaques[] { { "0.1 ms", 0.1f }, { "0.3 ms", 0.3f }, { "1 ms", 1.0f },
                                    { "3 ms", 3.0f },   { "10 ms", 10.0f }, { "30 ms", 30.0f } };
// "Auto" gives 0: the engine's program-dependent release.
inline constexpr Choix relaches[] { { "0.1 s", 0.1f }, { "0.3 s", 0.3f }, { "0.6 s", 0.6f }, { "1.2 s", 1.2f }, { "Auto", 0.0f } };
// "Off" gives 0 Hz: no side-chain filter.
inline constexpr Choix filtres[] { { "Off", 0.0f }, { "60 Hz", 60.0f }, { "90 Hz", 90.0f }, { "150 Hz", 150.0f } };

template <std::size_t n>
constexpr Parametre parametreChoix(const char* id, const char* nom, const Choix (&choix)[n], int defaut)
{
    return { id, nom, 0.0f, static_cast<float>(n - 1), 1.0f, static_cast<float>(defaut), "", Ecriture::choix, choix,
             static_cast<int>(n) };
}

constexpr Parametre parametreContinu(const char* id, const char* nom, float debut, float fin, float pas, float defaut,
                                     const char* unite, Ecriture ecriture)
{
    return { id, nom, debut, fin, pas, defaut, unite, ecriture, nullptr, 0 };
}

inline constexpr std::array<Parametre, 7> table {
    parametreContinu("threshold", "Threshold", -30.0f, 6.0f, 0.1f, -10.0f, "dB", Ecriture::decibels),
    parametreChoix("ratio", "Ratio", ratios, 1),
    parametreChoix("attack", "Attack", attaques, 4),
    parametreChoix("release", "Release", relaches, 4),
    parametreContinu("makeUp", "Make-Up", 0.0f, 20.0f, 0.1f, 0.0f, "dB", Ecriture::decibels),
    parametreContinu("mix", "Mix", 0.0f, 100.0f, 1.0f, 100.0f, "%", Ecriture::pourcent),
    parametreChoix("scHpf", "SC HPF", filtres, 0),
};

// The host index of an ID; the table's size for an unknown one.
constexpr std::size_t indice(std::string_view id)
{
    std::size_t i = 0;
    while (i < table.size() && id != table[i].id)
        ++i;
    return i;
}

// The parameter of an ID the table holds; for IDs that come from outside, check indice first.
constexpr const Parametre& parametre(std::string_view id) { return table[indice(id)]; }

// A choice that gives the engine a value above 0; "Auto" release and the
// "Off" filter select the engine's own behaviour instead.
constexpr bool estActif(const Choix& c) { return c.valeur > 0.0f; }

constexpr int choixActifs(const Parametre& p)
{
    int n = 0;
    for (int i = 0; i < p.nombreChoix; ++i)
        n += estActif(p.option(i)) ? 1 : 0;
    return n;
}

// The values of the active choices in order, widened to double: the engine
// snaps a setting to the nearest of these. n is choixActifs(p).
template <int n>
constexpr std::array<double, n> valeursActives(const Parametre& p)
{
    std::array<double, n> valeurs {};
    std::size_t k = 0;
    for (int i = 0; i < p.nombreChoix; ++i)
        if (estActif(p.option(i)))
            valeurs[k++] = p.option(i).valeur;
    return valeurs;
}

// The index of the choice a raw value selects: nearest, ties to even, limited
// to the choices; NaN selects the first.
int indexChoix(const Parametre& p, float brute);

// What a raw value in the parameter's units gives the engine: the value
// itself, or the value behind the choice it selects.
float valeurMoteur(const Parametre& p, float brute);

// One block's settings from the seven raw values in host order.
Reglages reglagesDe(const std::array<float, table.size()>& brutes);

// A value as the plug-in's window writes it, in UTF-8: "−15,1 dB", "100 %",
// "0,1 ms", "Auto". Decimals take a comma and negative decibels U+2212.
std::string texteAffiche(const Parametre& p, double valeur);

// A decibel value as the window writes it, without the unit: "+3,5", "−18,0", "0,0".
std::string texteDecibels(double x);
} // namespace parametres
