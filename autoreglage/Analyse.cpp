/*
 * Turns a recording into compressor settings and a one-line French report. The track name picks
 * one of two profiles, and the loud blocks are marked once. The threshold search then replays the
 * recording through a fresh compressor for each threshold it tries, averaging the reduction over
 * the marked blocks. The reduction measured at the final threshold gives the make-up and the
 * report. Nothing is kept between calls.
 */
#include "autoreglage/Analyse.h"

#include "autoreglage/Texte.h"
#include "dsp/Compresseur.h"
#include "dsp/TableParametres.h"

#include <cmath>
#include <functional>

namespace orvelle::autoreglage
{
namespace
{
constexpr int tailleMorceau = 32; // samples per engine call: the reduction is read this often
constexpr double dureeBloc = 0.05;
constexpr double dureeMinimale = 0.5;
// The threshold search spans the parameter's range.
constexpr double seuilBas = parametres::parametre("threshold").debut;
constexpr double seuilHaut = parametres::parametre("threshold").fin;
// Twelve halvings leave 1/4096 of the range: 60 dB would shrink to about 0.015 dB, finer than the
// final 0.1 dB rounding.
constexpr int toursBisection = 12;
constexpr double ecartActif = 20.0;  // dB below the loudest block
constexpr double planchersActif = -70.0;
// How far, in dB, the reduction may miss the target before the report adds advice on the input
// level.
constexpr double margeAvertissement = 0.5;

using parametres::parametre;

// The analysis runs the engine with Auto release and the 90 Hz side-chain
// filter, and suggests the same; the profiles differ in ratio and attack.
constexpr int releaseAuto = 4;
constexpr int filtreAnalyse = 2;

// The indexes serve twice: as they stand in the result, and converted by reglagesDuProfil for the
// engine.
struct Profil
{
    int ratio, attaque; // choice indexes
    double cible;       // average reduction on the loud passages, dB
    bool attaqueAuRapport;
};

constexpr Profil batterie { 1, 4, 4.0, true };
constexpr Profil busOuMaster { 0, 5, 2.0, false };

// "4:1, Attack 10 ms": the ratio, and the attack when the report names it.
juce::String texteReglages(const Profil& profil)
{
    const auto& attack = parametre("attack");
    auto texte = juce::String(parametre("ratio").option(profil.ratio).etiquette);
    if (profil.attaqueAuRapport)
        texte << ", " << attack.nom << " " << attack.option(profil.attaque).etiquette;
    return texte;
}

// Builds the settings the engine is measured with. They must match the values analyser returns, or
// the reduction reported would not be the one the user gets.
Reglages reglagesDuProfil(const Profil& profil, double threshold)
{
    const auto choix = [](const char* id, int index) { return parametres::valeurMoteur(parametre(id), static_cast<float>(index)); };
    Reglages r;
    r.threshold = static_cast<float>(threshold);
    r.ratio = choix("ratio", profil.ratio);
    r.attack = choix("attack", profil.attaque);
    r.release = choix("release", releaseAuto);
    // Make-up stays at 0 here because it is worked out later from the reduction being measured.
    r.makeUp = 0.0f;
    r.mix = parametre("mix").fin;
    r.scHpf = choix("scHpf", filtreAnalyse);
    return r;
}

// The comparison is case-sensitive, so the text must already be in lower case.
bool contientUnDe(const juce::String& texte, std::initializer_list<const char*> mots)
{
    for (const auto* mot : mots)
        if (texte.contains(mot))
            return true;
    return false;
}

bool estBatterie(const juce::String& nomMinuscule) { return contientUnDe(nomMinuscule, { "batterie", "drum", "drm", "kit" }); }

// The word for the report. "master" and "bus" share one profile and differ in wording alone: "mix
// bus" gives "master" because "mix" is tested before the fallback, and so does an empty name.
juce::String motDuRole(const juce::String& nomMinuscule, bool batterieChoisie)
{
    if (batterieChoisie)
        return "batterie";
    if (nomMinuscule.trim().isEmpty()
        || contientUnDe(nomMinuscule, { "out", "master", "mix", "stereo", "main", "2bus", "2 bus", "2-bus" }))
        return "master";
    return "bus";
}

juce::String avecVirgule(double valeur) { return juce::String(valeur, 1).replaceCharacter('.', ','); }

// Whole values lose their decimal: 3.0 prints as "3" and 2.5 as "2,5".
juce::String texteMakeUp(double makeUp)
{
    const double entier = std::round(makeUp);
    return std::fabs(makeUp - entier) < 0.01 ? juce::String(static_cast<int>(entier)) : avecVirgule(makeUp);
}

double arrondiAuDixieme(double valeur) { return std::round(valeur / 0.1) * 0.1; }

// Advice appears when the search stopped at an end of the range and the target was still missed by
// more than 0.5 dB. For a target of 4 at the lowest threshold, 3.2 adds it and 3.6 does not.
juce::String avertissement(double reduction, double cible, double seuil)
{
    constexpr double presDuBout = 0.05; // the search found an end of the range
    if (reduction < cible - margeAvertissement && seuil <= seuilBas + presDuBout)
        return utf8(" (le son arrive trop bas pour plus : monte-le avant Quillora)");
    if (reduction > cible + margeAvertissement && seuil >= seuilHaut - presDuBout)
        return utf8(" (le son arrive tr\xc3\xa8s fort : baisse-le avant Quillora)");
    return {};
}
} // namespace

// Expects g to fall as the threshold rises. The two ends and the twelve rounds cost at most 14
// calls of g, each a full offline run in analyser.
double chercherSeuil(const std::function<double(double)>& g, double cible)
{
    const double g1 = g(seuilBas);
    // Even the lowest threshold gives no more than the target, so no higher one is tried.
    if (g1 <= cible)
        return seuilBas;
    const double g2 = g(seuilHaut);
    // The reduction does not fall across the range, so there is no crossing to bisect for.
    if (g2 >= g1)
        return seuilBas;
    if (g2 >= cible)
        return seuilHaut;
    // From here g(bas) is at or above the target and g(haut) below it; each round keeps that true
    // while halving the gap.
    double bas = seuilBas, haut = seuilHaut;
    for (int tour = 0; tour < toursBisection; ++tour)
    {
        const double milieu = (bas + haut) / 2.0;
        if (g(milieu) >= cible)
            bas = milieu;
        else
            haut = milieu;
    }
    return arrondiAuDixieme((bas + haut) / 2.0);
}

// Doubling before rounding gives the half steps: 3.7 becomes 7.4, then 7, then 3.5. The result is
// clamped to the parameter's range.
double makeUpPour(double reduction)
{
    const auto& makeUp = parametre("makeUp");
    return std::clamp(std::round(2.0 * reduction) / 2.0, static_cast<double>(makeUp.debut), static_cast<double>(makeUp.fin));
}

// Picks the profile from the name in the same way as analyser; the two must agree, or the text
// would describe other settings than those applied.
juce::String composerMessage(const juce::String& nomPiste, double seuil, double reduction)
{
    const auto nom = nomPiste.toLowerCase();
    const bool profilBatterie = estBatterie(nom);
    const Profil& profil = profilBatterie ? batterie : busOuMaster;
    // The literal is split before "duction" because d is a hexadecimal digit and would be read as
    // part of the escape.
    return "Colle de " + motDuRole(nom, profilBatterie) + " : " + parametre("threshold").nom + " " + texteSeuil(seuil) + " dB, "
           + texteReglages(profil) + utf8(" \xe2\x86\x92 ") + avecVirgule(reduction) + utf8(" dB de r\xc3\xa9" "duction, ")
           + parametre("makeUp").nom + " +" + texteMakeUp(makeUpPour(reduction)) + " dB" + avertissement(reduction, profil.cible, seuil);
}

juce::String texteSeuil(double threshold)
{
    const auto chiffres = avecVirgule(std::fabs(threshold));
    // A value that rounds to zero gets no sign: -0.04 prints as "0,0".
    if (! chiffres.containsAnyOf("123456789"))
        return chiffres;
    if (threshold > 0.0)
        return "+" + chiffres;
    if (threshold < 0.0)
        return utf8("\xe2\x88\x92") + chiffres;
    return chiffres;
}

Niveaux mesurerNiveaux(const juce::AudioBuffer<float>& audio, int canaux, double sampleRate)
{
    Niveaux niveaux;
    // The block is a whole number of engine calls, so a call never straddles two blocks. At 44.1
    // kHz, 2205 samples give 68 calls, hence 2176 samples.
    const int q = static_cast<int>(sampleRate * dureeBloc) / tailleMorceau;
    niveaux.longueurBloc = tailleMorceau * std::max(1, q);
    const int total = audio.getNumSamples();
    // Rounded up, so a shorter last block covers the tail and every sample has an entry in actifs.
    const int nombreBlocs = (total + niveaux.longueurBloc - 1) / niveaux.longueurBloc;

    double plusFort = -300.0;
    for (int b = 0; b < nombreBlocs; ++b)
    {
        const int debut = b * niveaux.longueurBloc;
        const int longueur = std::min(total, debut + niveaux.longueurBloc) - debut;
        double somme = 0.0;
        for (int c = 0; c < canaux; ++c)
        {
            const float* x = audio.getReadPointer(c, debut);
            for (int i = 0; i < longueur; ++i)
                somme += static_cast<double>(x[i]) * static_cast<double>(x[i]);
        }
        // The mean uses the block's real length, so a short last block is not underrated. The tiny
        // term keeps log10 away from zero: silence reads -300 dB.
        const double niveau = 10.0 * std::log10(somme / (static_cast<double>(canaux) * longueur) + 1e-30);
        niveaux.niveauxDb.push_back(niveau);
        plusFort = std::max(plusFort, niveau);
    }
    // A second loop, since the loudest block must be known first. With a peak of -15 dB, blocks
    // above -35 count; with -60, the -70 floor decides.
    for (double niveau : niveaux.niveauxDb)
        niveaux.actifs.push_back(niveau > plusFort - ecartActif && niveau > planchersActif);
    return niveaux;
}

// Expects one or two channels, the size of the work buffer. A new compressor for each call keeps
// one threshold's state out of the next.
double reductionMoyenne(const juce::AudioBuffer<float>& audio, int canaux, double sampleRate, const Niveaux& niveaux,
                        bool profilBatterie, double threshold)
{
    const Profil& profil = profilBatterie ? batterie : busOuMaster;
    const Reglages reglages = reglagesDuProfil(profil, threshold);
    Compresseur compresseur;
    compresseur.prepare(sampleRate);

    float travail[2][tailleMorceau];
    float* canauxTravail[2] = { travail[0], canaux == 2 ? travail[1] : nullptr };
    const int total = audio.getNumSamples();
    double somme = 0.0;
    int compte = 0;

    // The first pass only brings the detector to its working state.
    for (int passe = 0; passe < 2; ++passe)
        for (int debut = 0; debut < total; debut += tailleMorceau)
        {
            const int longueur = std::min(tailleMorceau, total - debut);
            // The engine takes writable pointers, so it gets a copy: the recording is read again
            // by the second pass and by later thresholds.
            for (int c = 0; c < canaux; ++c)
                std::copy_n(audio.getReadPointer(c, debut), longueur, travail[c]);
            compresseur.process(canauxTravail, canaux, longueur, reglages);
            if (passe == 1 && niveaux.actifs[static_cast<size_t>(debut / niveaux.longueurBloc)])
            {
                somme += compresseur.getReductionDb();
                ++compte;
            }
        }
    // With no active block the result is 0, which makes chercherSeuil return the lowest threshold.
    return compte > 0 ? somme / compte : 0.0;
}

Resultat analyser(const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& nomPiste)
{
    Resultat resultat;
    const int totalCanaux = audio.getNumChannels();
    // Written as a negation so that a NaN rate is refused too, before the conversion to int. At 48
    // kHz the minimum is 24000 samples.
    if (totalCanaux < 1 || ! (sampleRate > 0.0) || audio.getNumSamples() < static_cast<int>(sampleRate * dureeMinimale))
    {
        resultat.erreur = utf8("je n'ai presque rien entendu : lance la lecture d'un passage o\xc3\xb9 \xc3\xa7"
                               "a joue, puis clique sur Auto");
        return resultat;
    }
    const int canaux = std::min(totalCanaux, 2);

    const auto nom = nomPiste.toLowerCase();
    const bool profilBatterie = estBatterie(nom);
    const Profil& profil = profilBatterie ? batterie : busOuMaster;

    const auto niveaux = mesurerNiveaux(audio, canaux, sampleRate);
    const auto g = [&](double threshold) {
        return reductionMoyenne(audio, canaux, sampleRate, niveaux, profilBatterie, threshold);
    };
    const double seuil = chercherSeuil(g, profil.cible);
    // Measured again because rounding may have moved the threshold off the values the search
    // tried.
    const double reduction = g(seuil);
    const double makeUp = makeUpPour(reduction);

    const auto index = [](int i) { return static_cast<float>(i); };
    resultat.valeurs = { { "threshold", static_cast<float>(seuil) },  { "ratio", index(profil.ratio) },
                         { "attack", index(profil.attaque) },          { "release", index(releaseAuto) },
                         { "scHpf", index(filtreAnalyse) },            { "mix", parametre("mix").fin },
                         { "makeUp", static_cast<float>(makeUp) } };
    resultat.message = composerMessage(nomPiste, seuil, reduction);
    return resultat;
}
} // namespace orvelle::autoreglage
