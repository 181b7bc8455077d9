/*
 * Turns the leader's member table into strips for display and works out which values a setting may
 * take. tranchesDe passes texts through texteSur and settings through reglageDe, which leaves a
 * setting absent when its report is missing or not a finite number. Reported values and values
 * chosen by key both end in valeurLegale, so they share one grid and one range. The functions keep
 * no state between calls.
 */
#include "console/Tranches.h"

#include "reseau/Messages.h"

#include <algorithm>
#include <cmath>

namespace orvelle::console
{
namespace
{
constexpr int longueurTexteMax = 64;
constexpr juce::uint32 silenceMs = 1000;
constexpr double entreeMin = -150.0;
constexpr double reductionMax = 100.0;

double nombreBorne(const juce::var& v, double bas, double haut, double parDefaut)
{
    // The type is checked first because a var holding text or a boolean would also convert to a
    // number.
    if (! (v.isDouble() || v.isInt() || v.isInt64()))
        return parDefaut;
    const auto x = static_cast<double>(v);
    return std::isfinite(x) ? std::clamp(x, bas, haut) : parDefaut;
}

Reglage reglageDe(const juce::var& parametres, const parametres::Parametre& p)
{
    Reglage r;
    r.nom = p.nom;
    const auto* liste = parametres.getArray();
    if (liste == nullptr)
        return r;
    for (const auto& d : *liste)
    {
        if (d["id"].toString() != p.id)
            continue;
        const auto brut = d["brut"];
        // An unusable number ends the search with present still false, even if the same id comes
        // again later in the list.
        if (! (brut.isDouble() || brut.isInt() || brut.isInt64()) || ! std::isfinite(static_cast<double>(brut)))
            return r;
        r.present = true;
        r.brut = valeurLegale(p, static_cast<double>(brut));
        const auto nom = texteSur(d["nom"].toString());
        r.nom = nom.isNotEmpty() ? nom : juce::String(p.nom);
        r.texte = texteSur(d["texte"].toString());
        return r;
    }
    return r;
}
} // namespace

juce::String texteSur(const juce::String& texte)
{
    juce::String sur;
    int n = 0;
    // The bound counts characters read, before the trim, so leading blanks use up part of the 64.
    for (auto p = texte.getCharPointer(); ! p.isEmpty() && n < longueurTexteMax; ++n)
    {
        const auto c = p.getAndAdvance();
        sur << juce::String::charToString(c < 0x20 || (c >= 0x7f && c < 0xa0) ? juce::juce_wchar(' ') : c);
    }
    return sur.trim();
}

double valeurLegale(const parametres::Parametre& p, double brut)
{
    const double pas = p.pas;
    // Steps are counted from debut, not from zero, and pas must not be zero. With debut -60, pas
    // 0.1 and brut -17.96, the 420.4 steps round to 420, which gives -18.
    const double pasDepuisDebut = std::round((brut - p.debut) / pas);
    const double snappe = p.debut + pasDepuisDebut * pas;
    // Steps of 0.1 land on the nearest decimal, not on 0.1's binary neighbours.
    const double arrondi = std::round(snappe * 1000.0) / 1000.0;
    // The clamp comes last because rounding to a step can pass fin when the range is not a whole
    // number of steps.
    return std::clamp(arrondi, static_cast<double>(p.debut), static_cast<double>(p.fin));
}

std::vector<Tranche> tranchesDe(const TableMembres& membres)
{
    std::vector<Tranche> tranches;
    tranches.reserve(membres.size());
    for (const auto& [client, info] : membres)
    {
        Tranche t;
        t.numero = info.numero;
        t.piste = texteSur(info.piste);
        t.plugin = texteSur(info.plugin);
        t.version = texteSur(info.version);
        t.logiciel = texteSur(info.logiciel);
        for (size_t i = 0; i < parametres::table.size(); ++i)
            t.reglages[i] = reglageDe(info.parametres, parametres::table[i]);
        if (reseau::typeDe(info.dernierMessage) == "mesures")
        {
            t.mesure = true;
            t.reduction = nombreBorne(info.dernierMessage["reduction"], 0.0, reductionMax, 0.0);
            t.entree = nombreBorne(info.dernierMessage["entree"], entreeMin, 0.0, entreeMin);
        }
        t.vuLe = info.vuLe;
        tranches.push_back(std::move(t));
    }
    // The map is ordered by client pointer, which says nothing about member numbers.
    std::sort(tranches.begin(), tranches.end(), [](const Tranche& a, const Tranche& b) { return a.numero < b.numero; });
    return tranches;
}

// The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFF00 to 0x100
// is 512 ms, so not silent.
bool estSilencieux(const Tranche& tranche, juce::uint32 maintenant) { return maintenant - tranche.vuLe > silenceMs; }

std::optional<double> valeurPourTouche(const parametres::Parametre& p, double brut, const juce::KeyPress& touche)
{
    constexpr double pasParPage = 10.0;
    if (touche.getModifiers().isAnyModifierKeyDown())
        return std::nullopt;
    const double pas = p.pas;
    const double page = p.estChoix() ? pas : pasParPage * pas;
    const int code = touche.getKeyCode();
    std::optional<double> voulue;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        voulue = brut + pas;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        voulue = brut - pas;
    else if (code == juce::KeyPress::pageUpKey)
        voulue = brut + page;
    else if (code == juce::KeyPress::pageDownKey)
        voulue = brut - page;
    else if (code == juce::KeyPress::homeKey)
        voulue = p.debut;
    else if (code == juce::KeyPress::endKey)
        voulue = p.fin;
    else if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        voulue = p.defaut;
    // A step from a value off the grid lands on it: 3.04 plus 0.1 gives 3.1. At an end of the
    // range the result is that end, not nullopt.
    if (voulue)
        return valeurLegale(p, *voulue);
    return std::nullopt;
}
} // namespace orvelle::console
