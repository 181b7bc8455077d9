/*
 * Turns raw parameter values into what the engine receives and into display text, both driven by
 * the shared table. For a choice, either path goes through the same index rounding, so the label
 * shown and the value applied agree for the same raw value.
 */
#include "dsp/TableParametres.h"

#include <cmath>
#include <cstdio>

namespace parametres
{
// Adding and removing 1.5 * 2^52 rounds in the default mode, nearest-even,
// without the floating-point environment work of std::nearbyint: the audio
// thread maps the choices of every block through here.
int indexChoix(const Parametre& p, float brute)
{
    constexpr double decalageArrondi = 6755399441055744.0;
    const int dernier = p.nombreChoix - 1;
    // Doubles of this size are spaced 1 apart, so the sum drops the fraction: 1.5 and 2.5 both
    // become 2. Reassociating floating-point optimisations would cancel the two steps and lose the
    // rounding.
    const double arrondi = (static_cast<double>(brute) + decalageArrondi) - decalageArrondi;
    if (arrondi > dernier)
        return dernier;
    // NaN fails both comparisons and gives 0; the upper limit is tested first, so the cast stays
    // in range.
    return arrondi >= 0.0 ? static_cast<int>(arrondi) : 0;
}

float valeurMoteur(const Parametre& p, float brute) { return p.estChoix() ? p.option(indexChoix(p, brute)).valeur : brute; }

Reglages reglagesDe(const std::array<float, table.size()>& brutes)
{
    // The indexes are found while compiling: the audio thread maps every block through here.
    constexpr std::size_t threshold = indice("threshold"), ratio = indice("ratio"), attack = indice("attack"),
                          release = indice("release"), makeUp = indice("makeUp"), mix = indice("mix"),
                          scHpf = indice("scHpf");
    const auto valeur = [&brutes](std::size_t i) { return valeurMoteur(table[i], brutes[i]); };
    Reglages r;
    r.threshold = valeur(threshold);
    r.ratio = valeur(ratio);
    r.attack = valeur(attack);
    r.release = valeur(release);
    r.makeUp = valeur(makeUp);
    r.mix = valeur(mix);
    r.scHpf = valeur(scHpf);
    return r;
}

namespace
{
std::string avecVirgule(std::string texte)
{
    for (auto& c : texte)
        if (c == '.')
            c = ',';
    return texte;
}

std::string uneDecimale(double x)
{
    char tampon[32];
    std::snprintf(tampon, sizeof(tampon), "%.1f", x);
    return tampon;
}
} // namespace

std::string texteDecibels(double x)
{
    constexpr const char* moins = "\xe2\x88\x92"; // U+2212
    // The magnitude is formatted alone because the sign is added by hand below.
    const auto chiffres = avecVirgule(uneDecimale(std::fabs(x)));
    if (x > 0.0)
        return "+" + chiffres;
    if (x < 0.0)
        return moins + chiffres;
    return chiffres;
}

std::string texteAffiche(const Parametre& p, double valeur)
{
    switch (p.ecriture)
    {
        case Ecriture::decibels: return texteDecibels(valeur) + " " + p.unite;
        case Ecriture::pourcent: return std::to_string(static_cast<int>(std::nearbyint(valeur))) + " " + p.unite;
        case Ecriture::choix: break;
    }
    // Here the value is a choice's index, not its setting: 0 for attack gives "0,1 ms".
    return avecVirgule(p.option(indexChoix(p, static_cast<float>(valeur))).etiquette);
}
} // namespace parametres
