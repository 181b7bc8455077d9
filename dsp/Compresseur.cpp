#include "dsp/Compresseur.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double dbParNeper = 8.685889638065037;     // 20 / ln 10
constexpr double neperParDb = 0.11512925464970229;   // ln 10 / 20
constexpr double frequenceParDefaut = 48000.0;
constexpr double seuilDetection = 0.001;             // -60 dBFS
constexpr double reductionMax = 120.0;

constexpr double ratios[Compresseur::nombreRatios] = { 2.0, 4.0, 10.0 };
constexpr double largeursGenou[Compresseur::nombreRatios] = { 6.0, 4.0, 3.0 };
constexpr double attaquesMs[Compresseur::nombreAttaques] = { 0.1, 0.3, 1.0, 3.0, 10.0, 30.0 };
// The two shortest attacks and every release are the float values widened to double.
constexpr double tempsAttaque[Compresseur::nombreAttaques] = {
    static_cast<double>(0.0001f), static_cast<double>(0.0003f), 0.001, 0.003, 0.01, 0.03
};
constexpr double tempsRelache[Compresseur::nombreRelaches] = {
    static_cast<double>(0.1f), static_cast<double>(0.3f), static_cast<double>(0.6f), static_cast<double>(1.2f)
};
constexpr double frequencesFiltre[Compresseur::nombreFiltres] = { 60.0, 90.0, 150.0 };

constexpr double tempsAutoRapide = 0.12;
constexpr double tempsAutoMontee = 0.5;
constexpr double tempsAutoDescente = 1.5;

constexpr int ratioParDefaut = 1;
constexpr int attaqueParDefaut = 4;
constexpr int relacheAutomatique = -1;
constexpr int filtreCoupe = -1;

// Index of the table entry nearest to value on a log scale; the lower index wins a tie.
template <int n>
int plusProche(double value, const double (&table)[n])
{
    int meilleur = 0;
    double distanceMin = std::fabs(std::log(value / table[0]));
    for (int i = 1; i < n; ++i)
    {
        const double distance = std::fabs(std::log(value / table[i]));
        if (distance < distanceMin)
        {
            distanceMin = distance;
            meilleur = i;
        }
    }
    return meilleur;
}

bool nonFini(double x) { return ! std::isfinite(x); }
} // namespace

struct Compresseur::Bloc
{
    double attaque;      // per-sample attack coefficient
    double relache;      // per-sample release coefficient of the peak envelope
    bool relacheAuto;
    bool sortie;         // whether the output stage runs this block
    const Filtre* filtre;
};

void Compresseur::prepare(double sampleRate)
{
    if (! (sampleRate > 0.0) || std::isinf(sampleRate))
        sampleRate = frequenceParDefaut;
    frequence = sampleRate;

    const auto coef = [this](double temps) { return std::exp(-1.0 / (temps * frequence)); };
    for (int i = 0; i < nombreAttaques; ++i)
        coefsAttaque[i] = coef(tempsAttaque[i]);
    for (int i = 0; i < nombreRelaches; ++i)
        coefsRelache[i] = coef(tempsRelache[i]);
    coefAutoRapide = coef(tempsAutoRapide);
    coefAutoMontee = coef(tempsAutoMontee);
    coefAutoDescente = coef(tempsAutoDescente);

    if (! (tempsLissage > 0.0) || nonFini(tempsLissage))
        tempsLissage = 0.0;
    coefLissage = tempsLissage > 0.0 ? 1.0 - std::exp(-1.0 / (frequence * tempsLissage)) : 1.0;

    // Trapezoidal state-variable high-pass (Butterworth, k = sqrt 2), kept below Nyquist.
    for (int i = 0; i < nombreFiltres; ++i)
    {
        auto& f = filtres[i];
        const double fc = std::min(frequencesFiltre[i], 0.45 * frequence);
        const double g = std::tan(M_PI * fc / frequence);
        f.a1 = 1.0 / (1.0 + g * (g + f.k));
        f.a2 = g * f.a1;
        f.a3 = g * f.a2;
    }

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
    choix.cible.threshold = std::isnan(threshold) ? 0.0 : std::clamp(threshold, -30.0, 6.0);

    const double makeUp = r.makeUp;
    choix.cible.makeUp = (std::isnan(makeUp) || makeUp < 0.0) ? 0.0 : std::min(makeUp, 20.0);

    const double mix = r.mix;
    choix.cible.mix = (std::isnan(mix) ? 100.0 : std::clamp(mix, 0.0, 100.0)) / 100.0;

    const double ratio = r.ratio;
    const int indexRatio = (std::isnan(ratio) || ratio <= 0.0) ? ratioParDefaut
                                                                : plusProche(std::min(ratio, 1e9), ratios);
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

double Compresseur::reductionCible(double over, double slope, double knee)
{
    double g;
    if (2.0 * over <= -knee)
        g = 0.0;
    else if (2.0 * over >= knee)
        g = slope * over;
    else
    {
        const double t = over + knee * 0.5;
        g = slope * t * t / (2.0 * knee);
    }
    return std::min(g, reductionMax);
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

    const Choix choix = choisir(reglages);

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
        autoMaintenant ? coefAutoRapide : coefsRelache[choix.relache],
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

template <int nombreCanaux, bool avecFiltre>
void Compresseur::traiterEchantillons(float* const* canaux, int numSamples, const Bloc& bloc)
{
    const double a = bloc.attaque;
    const double r = bloc.relache;

    for (int n = 0; n < numSamples; ++n)
    {
        if (lissageActif)
            avancerLissage();

        double detecte = 0.0;
        for (int c = 0; c < nombreCanaux; ++c)
        {
            double x = canaux[c][n];
            if constexpr (avecFiltre)
            {
                const Filtre& f = *bloc.filtre;
                const double e = x - ic2[c];
                const double bande = f.a1 * ic1[c] + f.a2 * e;
                const double bas = ic2[c] + f.a2 * ic1[c] + f.a3 * e;
                ic1[c] = 2.0 * bande - ic1[c];
                ic2[c] = 2.0 * bas - ic2[c];
                x = x - f.k * bande - bas;
            }
            const double amplitude = std::fabs(x);
            if (amplitude > detecte) // a NaN never wins this comparison
                detecte = amplitude;
        }

        double g = 0.0;
        if (detecte > seuilDetection)
        {
            const double niveau = std::log(detecte) * dbParNeper;
            g = reductionCible(niveau - courant.threshold, courant.slope, courant.knee);
        }

        crete = g >= crete ? g : g + r * (crete - g);

        double enveloppe = crete;
        if (bloc.relacheAuto)
        {
            if (crete <= soutien)
                soutien += (crete - soutien) * (1.0 - coefAutoDescente);
            else if (g > 0.0)
                soutien += (crete - soutien) * (1.0 - coefAutoMontee);
            const double plancher = std::max(g, soutien);
            relacheAuto = relacheAuto > plancher ? plancher + r * (relacheAuto - plancher) : plancher;
            enveloppe = relacheAuto;
        }

        reductionLissee += (enveloppe - reductionLissee) * (1.0 - a);

        if (bloc.sortie)
        {
            const double gain = (1.0 - courant.mix)
                                + courant.mix * std::exp((courant.makeUp - reductionLissee) * neperParDb);
            for (int c = 0; c < nombreCanaux; ++c)
                canaux[c][n] = static_cast<float>(static_cast<double>(canaux[c][n]) * gain);
        }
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
