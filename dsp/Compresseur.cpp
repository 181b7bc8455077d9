#include "dsp/Compresseur.h"

#include "dsp/Vectoriel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr double dbParNeper = 8.685889638065037;     // 20 / ln 10
constexpr double neperParDb = 0.11512925464970229;   // ln 10 / 20
constexpr double pi = 3.141592653589793;
constexpr double frequenceParDefaut = 48000.0;
constexpr double seuilDetection = 0.001;             // -60 dBFS

constexpr auto ratios = parametres::valeursActives<Compresseur::nombreRatios>(parametres::parametre("ratio"));
constexpr auto attaquesMs = parametres::valeursActives<Compresseur::nombreAttaques>(parametres::parametre("attack"));
constexpr auto tempsRelache = parametres::valeursActives<Compresseur::nombreRelaches>(parametres::parametre("release"));
constexpr auto frequencesFiltre = parametres::valeursActives<Compresseur::nombreFiltres>(parametres::parametre("scHpf"));
constexpr double largeursGenou[Compresseur::nombreRatios] = { 6.0, 4.0, 3.0 };
// The two shortest attack times are the float values widened to double.
constexpr double tempsAttaque[Compresseur::nombreAttaques] = {
    static_cast<double>(0.0001f), static_cast<double>(0.0003f), 0.001, 0.003, 0.01, 0.03
};

constexpr double tempsAutoRapide = 0.12;
constexpr double tempsAutoMontee = 0.5;
constexpr double tempsAutoDescente = 1.5;

constexpr double thresholdMin = parametres::parametre("threshold").debut;
constexpr double thresholdMax = parametres::parametre("threshold").fin;
constexpr double makeUpMax = parametres::parametre("makeUp").fin;
constexpr double mixMax = parametres::parametre("mix").fin;
constexpr int ratioParDefaut = static_cast<int>(parametres::parametre("ratio").defaut);
constexpr int attaqueParDefaut = static_cast<int>(parametres::parametre("attack").defaut);
constexpr int relacheAutomatique = -1;
constexpr int filtreCoupe = -1;

// Index of the table entry nearest to value on a log scale; the lower index wins a tie.
// Values are limited first: at +inf every distance would be infinite and the tie
// would pick the first entry instead of the last.
template <std::size_t n>
int plusProche(double value, const std::array<double, n>& table)
{
    constexpr double valeurMax = 1e9;
    value = std::min(value, valeurMax);
    int meilleur = 0;
    double distanceMin = std::fabs(std::log(value / table[0]));
    for (std::size_t i = 1; i < n; ++i)
    {
        const double distance = std::fabs(std::log(value / table[i]));
        if (distance < distanceMin)
        {
            distanceMin = distance;
            meilleur = static_cast<int>(i);
        }
    }
    return meilleur;
}

bool nonFini(double x) { return ! std::isfinite(x); }

// One sample of Auto release: the sustained level sinks while the peak is
// below it and rises only while compressing; the release follows the higher
// of it and the target. Returns the release envelope.
inline double avancerRelacheAuto(double g, double crete, double r, double pasDescente, double pasMontee, double& soutien,
                                 double& relache)
{
    const double pas = crete <= soutien ? pasDescente : (g > 0.0 ? pasMontee : 0.0);
    soutien += (crete - soutien) * pas;
    const double plancher = std::max(g, soutien);
    relache = std::max(plancher, plancher + r * (relache - plancher));
    return relache;
}

// The runs of a slice side by side, one per element, in pairs: every x86-64
// target has two-double vector registers with a maximum instruction, and a
// wider type would lose its maximum on the baseline target.
using Paire = double __attribute__((vector_size(2 * sizeof(double))));
constexpr int paires = Compresseur::voies / 2;

struct Voies
{
    Paire p[paires];

    double operator[](int v) const { return p[v / 2][v % 2]; }
};

inline Voies uniforme(double x)
{
    Voies v;
    for (auto& paire : v.p)
        paire = Paire {} + x;
    return v;
}
inline Voies operator+(const Voies& a, const Voies& b)
{
    Voies v;
    for (int i = 0; i < paires; ++i)
        v.p[i] = a.p[i] + b.p[i];
    return v;
}
inline Voies operator*(double a, const Voies& b)
{
    Voies v;
    for (int i = 0; i < paires; ++i)
        v.p[i] = a * b.p[i];
    return v;
}
inline Voies operator-(double a, const Voies& b)
{
    Voies v;
    for (int i = 0; i < paires; ++i)
        v.p[i] = a - b.p[i];
    return v;
}
inline Voies charger(const double* p)
{
    Voies v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void ranger(const Voies& v, double* p) { std::memcpy(p, &v, sizeof v); }
// std::max element by element: b where a < b, else a.
inline Voies maximum(const Voies& a, const Voies& b)
{
    Voies v;
    for (int i = 0; i < paires; ++i)
        v.p[i] = a.p[i] < b.p[i] ? b.p[i] : a.p[i];
    return v;
}
} // namespace

// The vectorised passes get an AVX2 version where the loader can pick one at
// run time; elsewhere they keep the baseline instruction set. The AVX2 version
// targets x86-64-v3, which adds the fused multiply-add every AVX2 processor
// has: the logarithm, exponential and envelope chains then take one rounding
// and one instruction per product and sum. A sanitizer build defines the macro
// empty.
#ifndef QUILLORA_CLONES_AVX2
#if defined(__linux__) && defined(__x86_64__) && defined(__GNUC__)
#define QUILLORA_CLONES_AVX2 __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define QUILLORA_CLONES_AVX2
#endif
#endif

struct Compresseur::Bloc
{
    double attaque;      // per-sample attack coefficient
    const Puissances* puissancesAttaque;
    double relache;      // per-sample release coefficient of the peak envelope
    const Puissances* puissancesRelache;
    bool relacheAuto;
    bool sortie;         // whether the output stage runs this block
    const Filtre* filtre;
};

double Compresseur::frequenceUtilisable(double sampleRate)
{
    return sampleRate > 0.0 && ! std::isinf(sampleRate) ? sampleRate : frequenceParDefaut;
}

void Compresseur::prepare(double sampleRate)
{
    frequence = frequenceUtilisable(sampleRate);

    const auto coef = [this](double temps) { return std::exp(-1.0 / (temps * frequence)); };
    for (int i = 0; i < nombreAttaques; ++i)
        coefsAttaque[i] = coef(tempsAttaque[i]);
    for (int i = 0; i < nombreRelaches; ++i)
        coefsRelache[i] = coef(tempsRelache[i]);
    coefAutoRapide = coef(tempsAutoRapide);
    coefAutoMontee = coef(tempsAutoMontee);
    coefAutoDescente = coef(tempsAutoDescente);
    const auto remplirPuissances = [](double c, Puissances& puissances) {
        double p = 1.0;
        for (double& puissance : puissances)
            puissance = p *= c;
    };
    for (int i = 0; i < nombreAttaques; ++i)
        remplirPuissances(coefsAttaque[i], puissancesAttaque[i]);
    for (int i = 0; i < nombreRelaches; ++i)
        remplirPuissances(coefsRelache[i], puissancesRelache[i]);
    remplirPuissances(coefAutoRapide, puissancesAutoRapide);

    if (! (tempsLissage > 0.0) || nonFini(tempsLissage))
        tempsLissage = 0.0;
    coefLissage = tempsLissage > 0.0 ? 1.0 - std::exp(-1.0 / (frequence * tempsLissage)) : 1.0;

    // Trapezoidal state-variable high-pass (Butterworth, k = sqrt 2), kept below Nyquist.
    for (int i = 0; i < nombreFiltres; ++i)
    {
        auto& f = filtres[i];
        const double fc = std::min(frequencesFiltre[i], 0.45 * frequence);
        const double g = std::tan(pi * fc / frequence);
        f.a1 = 1.0 / (1.0 + g * (g + f.k));
        f.a2 = g * f.a1;
        f.a3 = g * f.a2;
    }

    choixConnu.reset();
    premierBloc = true;
    pret = true;
    lissageActif = false;
    relacheAutoPrecedente = false;
    filtrePrecedent = filtreCoupe;
    crete = soutien = relacheAuto = reductionLissee = 0.0;
    ic1[0] = ic1[1] = ic2[0] = ic2[1] = 0.0;
    reductionPubliee.store(0.0f, std::memory_order_relaxed);
}

Compresseur::Choix Compresseur::choisir(const Reglages& r)
{
    Choix choix;

    const double threshold = r.threshold;
    choix.cible.threshold = std::isnan(threshold) ? 0.0 : std::clamp(threshold, thresholdMin, thresholdMax);

    const double makeUp = r.makeUp;
    choix.cible.makeUp = (std::isnan(makeUp) || makeUp < 0.0) ? 0.0 : std::min(makeUp, makeUpMax);

    const double mix = r.mix;
    choix.cible.mix = (std::isnan(mix) ? mixMax : std::clamp(mix, 0.0, mixMax)) / 100.0;

    const double ratio = r.ratio;
    const int indexRatio = (std::isnan(ratio) || ratio <= 0.0) ? ratioParDefaut : plusProche(ratio, ratios);
    choix.cible.slope = 1.0 - 1.0 / ratios[indexRatio];
    choix.cible.knee = largeursGenou[indexRatio];

    const double attack = r.attack;
    choix.attaque = (std::isnan(attack) || attack <= 0.0) ? attaqueParDefaut : plusProche(attack, attaquesMs);

    const double release = r.release;
    choix.relache = (std::isnan(release) || release <= 0.0) ? relacheAutomatique : plusProche(release, tempsRelache);

    const double scHpf = r.scHpf;
    choix.filtre = (std::isnan(scHpf) || scHpf < 40.0) ? filtreCoupe : plusProche(scHpf, frequencesFiltre);

    return choix;
}

// Settings rarely change between blocks: the snapping, with its logarithms,
// runs again only when one of the seven values differs bit for bit.
const Compresseur::Choix& Compresseur::choixPour(const Reglages& reglages)
{
    if (! choixConnu || std::memcmp(&reglages, &reglagesConnus, sizeof(Reglages)) != 0)
    {
        reglagesConnus = reglages;
        choixConnu = choisir(reglages);
    }
    return *choixConnu;
}

double Compresseur::remapper(double s, const Courbe& ancienne, const Courbe& nouvelle)
{
    if (! (s > 0.0))
        return 0.0;
    const double over = s >= ancienne.slope * ancienne.knee * 0.5
                            ? s / ancienne.slope
                            : std::sqrt(2.0 * ancienne.knee * s / ancienne.slope) - ancienne.knee * 0.5;
    return reductionCible(over + ancienne.threshold - nouvelle.threshold, nouvelle.slope, nouvelle.knee);
}

void Compresseur::process(float* const* channels, int numChannels, int numSamples, const Reglages& reglages)
{
    if (! pret || channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;
    const int canaux = std::min(numChannels, 2);
    for (int c = 0; c < canaux; ++c)
        if (channels[c] == nullptr)
            return;

    const Choix& choix = choixPour(reglages);

    if (premierBloc)
    {
        cible = courant = choix.cible;
        premierBloc = false;
        lissageActif = false;
    }
    else if (! (choix.cible.threshold == cible.threshold && choix.cible.slope == cible.slope
                && choix.cible.knee == cible.knee && choix.cible.makeUp == cible.makeUp
                && choix.cible.mix == cible.mix))
    {
        cible = choix.cible;
        lissageActif = true;
    }

    if (choix.filtre != filtrePrecedent && choix.filtre == filtreCoupe)
        ic1[0] = ic1[1] = ic2[0] = ic2[1] = 0.0;
    filtrePrecedent = choix.filtre;

    const bool autoMaintenant = choix.relache == relacheAutomatique;
    if (relacheAutoPrecedente && ! autoMaintenant)
    {
        crete = relacheAuto;
        soutien = 0.0;
    }
    else if (! relacheAutoPrecedente && autoMaintenant)
    {
        relacheAuto = crete;
        soutien = 0.0;
    }
    relacheAutoPrecedente = autoMaintenant;

    const Bloc bloc {
        coefsAttaque[choix.attaque],
        &puissancesAttaque[choix.attaque],
        autoMaintenant ? coefAutoRapide : coefsRelache[choix.relache],
        autoMaintenant ? &puissancesAutoRapide : &puissancesRelache[choix.relache],
        autoMaintenant,
        lissageActif || courant.mix != 0.0,
        choix.filtre == filtreCoupe ? nullptr : &filtres[choix.filtre],
    };

    if (canaux == 1)
    {
        if (bloc.filtre != nullptr)
            traiterEchantillons<1, true>(channels, numSamples, bloc);
        else
            traiterEchantillons<1, false>(channels, numSamples, bloc);
    }
    else
    {
        if (bloc.filtre != nullptr)
            traiterEchantillons<2, true>(channels, numSamples, bloc);
        else
            traiterEchantillons<2, false>(channels, numSamples, bloc);
    }

    nettoyerFinDeBloc();
}

// One glide step of the five curve values. When the threshold, slope or knee
// moves, the envelopes are carried over to the new curve so the gain stays put.
void Compresseur::avancerLissage()
{
    constexpr double ecartDb = 1e-5;
    constexpr double ecartFraction = 1e-7;

    const auto approcher = [this](double& valeur, double but, double ecart) {
        valeur += (but - valeur) * coefLissage;
        if (std::fabs(but - valeur) < ecart)
            valeur = but;
        return valeur == but;
    };

    const Courbe avant = courant;
    bool arrive = approcher(courant.threshold, cible.threshold, ecartDb);
    arrive &= approcher(courant.slope, cible.slope, ecartFraction);
    arrive &= approcher(courant.knee, cible.knee, ecartDb);
    arrive &= approcher(courant.makeUp, cible.makeUp, ecartDb);
    arrive &= approcher(courant.mix, cible.mix, ecartFraction);
    if (arrive)
        lissageActif = false;

    if (courant.threshold == avant.threshold && courant.slope == avant.slope && courant.knee == avant.knee)
        return;
    crete = remapper(crete, avant, courant);
    soutien = remapper(soutien, avant, courant);
    relacheAuto = remapper(relacheAuto, avant, courant);
}

// A block runs in slices. The detector's logarithms, the target reductions
// and the output gains do not depend on the envelopes, so they are taken in
// their own branch-free passes, which vectorise; the envelopes follow all runs
// of a slice at once (see Tranche).
template <int nombreCanaux, bool avecFiltre>
void Compresseur::traiterEchantillons(float* const* canaux, int numSamples, const Bloc& bloc)
{
    for (int debut = 0; debut < numSamples; debut += tailleTranche)
    {
        Tranche t;
        t.n = std::min(tailleTranche, numSamples - debut);
        t.pas = (t.n + voies - 1) / voies;
        float* const tranche[2] = { canaux[0] + debut, canaux[nombreCanaux - 1] + debut };
        detecter<nombreCanaux, avecFiltre>(tranche, t.n, bloc.filtre, t.detecte);
        niveauxDb(t.detecte, t.n, t.niveau);
        if (lissageActif)
            glisserEchantillons(t, bloc);
        else
        {
            reductionsCibles(t);
            suivreCretes(t, bloc.relache, *bloc.puissancesRelache);
            if (bloc.relacheAuto)
                suivreRelacheAuto(t, bloc.relache);
            lisserEtExposants(t, bloc.attaque, *bloc.puissancesAttaque);
        }
        if (bloc.sortie)
            appliquerGains<nombreCanaux>(tranche, t);
    }
}

template <int nombreCanaux, bool avecFiltre>
void Compresseur::detecter(const float* const* canaux, int n, const Filtre* filtre, double* detecte)
{
    for (int i = 0; i < n; ++i)
    {
        double plusFort = 0.0;
        for (int c = 0; c < nombreCanaux; ++c)
        {
            double x = canaux[c][i];
            if constexpr (avecFiltre)
            {
                const double e = x - ic2[c];
                const double bande = filtre->a1 * ic1[c] + filtre->a2 * e;
                const double bas = ic2[c] + filtre->a2 * ic1[c] + filtre->a3 * e;
                ic1[c] = 2.0 * bande - ic1[c];
                ic2[c] = 2.0 * bas - ic2[c];
                x = x - filtre->k * bande - bas;
            }
            const double amplitude = std::fabs(x);
            if (amplitude > plusFort) // a NaN never wins this comparison
                plusFort = amplitude;
        }
        detecte[i] = plusFort;
    }
}

// Levels in dB. Only those of samples above the detection threshold are used,
// so quieter ones (zero included) may hold any value.
QUILLORA_CLONES_AVX2 void Compresseur::niveauxDb(const double* detecte, int n, double* niveau)
{
    for (int i = 0; i < n; ++i)
        niveau[i] = vectoriel::logarithme(detecte[i]) * dbParNeper;
}

// Target reductions of a slice in one vectorisable pass, while no glide runs.
// The runs' padding comes after the slice's last sample, so it never reaches
// a real one; it is zeroed so that every value read is defined.
QUILLORA_CLONES_AVX2 void Compresseur::reductionsCibles(Tranche& t) const
{
    const Courbe c = courant;
    for (int i = 0; i < t.n; ++i)
    {
        const double g = reductionCible(t.niveau[i] - c.threshold, c.slope, c.knee);
        t.reduction[i] = t.detecte[i] > seuilDetection ? g : 0.0;
    }
    std::fill(t.reduction + t.n, t.reduction + t.pas * voies, 0.0);
}

// While a glide runs the curve moves every sample, so the gain computer runs
// in the serial loop too, and the envelopes follow one sample at a time.
void Compresseur::glisserEchantillons(Tranche& t, const Bloc& bloc)
{
    const double a = bloc.attaque;
    const double r = bloc.relache;
    const double pasDescente = 1.0 - coefAutoDescente;
    const double pasMontee = 1.0 - coefAutoMontee;

    for (int i = 0; i < t.n; ++i)
    {
        if (lissageActif)
            avancerLissage();
        const double g = t.detecte[i] > seuilDetection
                             ? reductionCible(t.niveau[i] - courant.threshold, courant.slope, courant.knee)
                             : 0.0;
        crete = std::max(g, g + r * (crete - g));

        const double enveloppe
            = bloc.relacheAuto ? avancerRelacheAuto(g, crete, r, pasDescente, pasMontee, soutien, relacheAuto) : crete;

        reductionLissee += (enveloppe - reductionLissee) * (1.0 - a);
        t.exposant[i] = (courant.makeUp - reductionLissee) * neperParDb;
        t.melange[i] = courant.mix;
    }
}

// The peak envelope, crete = max(g, r crete + (1 - r) g), over all runs at
// once. After k samples of a run, crete = max(C, r^k x + D) for the run's
// starting value x: C is the run followed from the lowest double and D its
// linear part. The runs are then joined in order, each starting where the
// previous one ends.
QUILLORA_CLONES_AVX2 void Compresseur::suivreCretes(Tranche& t, double r, const Puissances& puissances)
{
    const int pas = t.pas;
    const double part = 1.0 - r;
    Voies c = uniforme(std::numeric_limits<double>::lowest());
    Voies d = uniforme(0.0);
    for (int k = 0; k < pas; ++k)
    {
        Voies g;
        for (int i = 0; i < paires; ++i)
            g.p[i] = Paire { t.reduction[2 * i * pas + k], t.reduction[(2 * i + 1) * pas + k] };
        c = maximum(g, r * c + part * g);
        d = r * d + part * g;
        ranger(c, t.enveloppe + k * voies);
        ranger(d, t.lineaire + k * voies);
    }

    double debut[voies];
    debut[0] = crete;
    const int fin = (pas - 1) * voies;
    for (int v = 1; v < voies; ++v)
        debut[v] = std::max(t.enveloppe[fin + v - 1], puissances[pas - 1] * debut[v - 1] + t.lineaire[fin + v - 1]);

    const Voies x = charger(debut);
    for (int k = 0; k < pas; ++k)
    {
        const Voies joint = maximum(charger(t.enveloppe + k * voies), puissances[k] * x + charger(t.lineaire + k * voies));
        ranger(joint, t.enveloppe + k * voies);
    }
    crete = t.enveloppe[t.positionDerniere()];
}

// Auto release, serial, in time order; replaces the peak envelope in the slice.
void Compresseur::suivreRelacheAuto(Tranche& t, double r)
{
    const double pasDescente = 1.0 - coefAutoDescente;
    const double pasMontee = 1.0 - coefAutoMontee;
    double s = soutien, relache = relacheAuto;
    t.dansLOrdre([&](int i, int position) {
        t.enveloppe[position] = avancerRelacheAuto(t.reduction[i], t.enveloppe[position], r, pasDescente, pasMontee, s, relache);
    });
    soutien = s;
    relacheAuto = relache;
}

// Attack smoothing, a one-pole low-pass of the envelope, over all runs at
// once as in suivreCretes; then each sample's gain exponent and mix, in time
// order for the output pass.
QUILLORA_CLONES_AVX2 void Compresseur::lisserEtExposants(Tranche& t, double a, const Puissances& puissances)
{
    const int pas = t.pas;
    const double part = 1.0 - a;
    Voies d = uniforme(0.0);
    for (int k = 0; k < pas; ++k)
    {
        d = a * d + part * charger(t.enveloppe + k * voies);
        ranger(d, t.lineaire + k * voies);
    }

    double debut[voies];
    debut[0] = reductionLissee;
    const int fin = (pas - 1) * voies;
    for (int v = 1; v < voies; ++v)
        debut[v] = puissances[pas - 1] * debut[v - 1] + t.lineaire[fin + v - 1];

    const Voies x = charger(debut);
    const double makeUp = courant.makeUp;
    for (int k = 0; k < pas; ++k)
    {
        const Voies lissee = puissances[k] * x + charger(t.lineaire + k * voies);
        ranger(lissee, t.lineaire + k * voies);
        const Voies exposant = neperParDb * (makeUp - lissee);
        for (int v = 0; v < voies; ++v)
            t.exposant[v * pas + k] = exposant[v];
    }
    reductionLissee = t.lineaire[t.positionDerniere()];
    std::fill(t.melange, t.melange + t.n, courant.mix);
}

// Make-up acts on the compressed share only. Exponents stay within
// [-120, 20] dB in nepers, well inside the exponential's range.
template <int nombreCanaux>
QUILLORA_CLONES_AVX2 void Compresseur::appliquerGains(float* const* canaux, const Tranche& t)
{
    const int n = t.n;
    double gain[tailleTranche];
    for (int i = 0; i < n; ++i)
        gain[i] = (1.0 - t.melange[i]) + t.melange[i] * vectoriel::exponentielle(t.exposant[i]);
    for (int c = 0; c < nombreCanaux; ++c)
    {
        float* const canal = canaux[c];
        for (int i = 0; i < n; ++i)
            canal[i] = static_cast<float>(static_cast<double>(canal[i]) * gain[i]);
    }
}

void Compresseur::nettoyerFinDeBloc()
{
    if (nonFini(crete) || nonFini(soutien) || nonFini(relacheAuto) || nonFini(reductionLissee))
        crete = soutien = relacheAuto = reductionLissee = 0.0;

    for (double* enveloppe : { &crete, &soutien, &relacheAuto, &reductionLissee })
        if (*enveloppe < 1e-6)
            *enveloppe = 0.0;

    for (int c = 0; c < 2; ++c)
        if (nonFini(ic1[c]) || nonFini(ic2[c]) || (std::fabs(ic1[c]) < 1e-30 && std::fabs(ic2[c]) < 1e-30))
            ic1[c] = ic2[c] = 0.0;

    reductionPubliee.store(static_cast<float>(reductionLissee), std::memory_order_relaxed);
}
