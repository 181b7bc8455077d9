#pragma once

#include "dsp/Reglages.h"
#include "dsp/TableParametres.h"

#include <algorithm>
#include <atomic>
#include <optional>

// Feed-forward, stereo-linked, soft-knee compressor working on the gain
// reduction in decibels. No threads, locks or allocation: `prepare` computes
// every coefficient, `process` only uses them.
class Compresseur
{
public:
    static constexpr int nombreRatios = parametres::choixActifs(parametres::parametre("ratio"));
    static constexpr int nombreAttaques = parametres::choixActifs(parametres::parametre("attack"));
    static constexpr int nombreRelaches = parametres::choixActifs(parametres::parametre("release"));
    static constexpr int nombreFiltres = parametres::choixActifs(parametres::parametre("scHpf"));
    // Runs of a slice that the envelopes follow side by side (see Tranche).
    static constexpr int voies = 8;

    void prepare(double sampleRate);
    // The rate the engine runs at: 48000 Hz for a rate that is not above 0,
    // infinite or NaN.
    static double frequenceUtilisable(double sampleRate);
    void process(float* const* channels, int numChannels, int numSamples, const Reglages& reglages);
    float getReductionDb() const { return reductionPubliee.load(std::memory_order_relaxed); }

    // The curve values that glide: threshold (dB), slope, knee width (dB),
    // make-up (dB), mix (fraction).
    struct Courbe
    {
        double threshold = 0.0;
        double slope = 0.75;
        double knee = 4.0;
        double makeUp = 0.0;
        double mix = 1.0;
    };

    struct Filtre
    {
        double k = 1.4142135623730951;
        double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    };

    // Settings of one block after sanitising and snapping.
    struct Choix
    {
        Courbe cible;
        int attaque = 4;
        int relache = -1; // -1: Auto
        int filtre = -1;  // -1: off
    };

    static Choix choisir(const Reglages& reglages);
    // The soft-knee gain computer: target reduction in dB for an overshoot in
    // dB. Written with selects rather than branches so that slices vectorise.
    static double reductionCible(double over, double slope, double knee)
    {
        constexpr double reductionMax = 120.0;
        const double t = over + knee * 0.5;
        const double genou = slope * t * t / (2.0 * knee);
        const double g = 2.0 * over >= knee ? slope * over : genou;
        const double g0 = 2.0 * over <= -knee ? 0.0 : g;
        return g0 < reductionMax ? g0 : reductionMax;
    }
    static double remapper(double s, const Courbe& ancienne, const Courbe& nouvelle);

private:
    struct Bloc;

    // Per-sample values of one slice of a block, in time order except for
    // the envelopes: these follow the slice as `voies` runs of consecutive
    // samples side by side, and keep sample s = run * pas + k at
    // k * voies + run.
    static constexpr int tailleTranche = 256;
    static constexpr int pasMax = tailleTranche / voies;
    struct Tranche
    {
        int n = 0;   // samples in the slice
        int pas = 0; // samples per run
        double detecte[tailleTranche];
        double niveau[tailleTranche];
        double reduction[tailleTranche]; // zero past the slice's end, up to voies * pas
        double enveloppe[tailleTranche]; // by runs
        double lineaire[tailleTranche];  // by runs: an envelope's linear part before the runs are joined
        double exposant[tailleTranche];
        double melange[tailleTranche];

        int positionDerniere() const { return ((n - 1) % pas) * voies + (n - 1) / pas; }
        // Calls f(sample, its position in the runs) for every sample, in time order.
        template <typename Fonction>
        void dansLOrdre(Fonction&& f) const
        {
            for (int voie = 0, s = 0; s < n; ++voie)
                for (int k = 0; k < pas && s < n; ++k, ++s)
                    f(s, k * voies + voie);
        }
    };

    // Powers c^1 ... c^pasMax of a one-pole coefficient c.
    using Puissances = double[pasMax];

    template <int nombreCanaux, bool avecFiltre>
    void traiterEchantillons(float* const* canaux, int numSamples, const Bloc& bloc);
    template <int nombreCanaux, bool avecFiltre>
    void detecter(const float* const* canaux, int n, const Filtre* filtre, double* detecte);
    static void niveauxDb(const double* detecte, int n, double* niveau);
    void reductionsCibles(Tranche& t) const;
    void glisserEchantillons(Tranche& t, const Bloc& bloc);
    void suivreCretes(Tranche& t, double coef, const Puissances& puissances);
    void suivreRelacheAuto(Tranche& t, double coef);
    void lisserEtExposants(Tranche& t, double coef, const Puissances& puissances);
    template <int nombreCanaux>
    static void appliquerGains(float* const* canaux, const Tranche& t);
    const Choix& choixPour(const Reglages& reglages);
    void avancerLissage();
    void nettoyerFinDeBloc();

    double frequence = 48000.0;
    double tempsLissage = 0.005;
    double coefLissage = 1.0;
    double coefsAttaque[nombreAttaques] {};
    double coefsRelache[nombreRelaches] {};
    Puissances puissancesAttaque[nombreAttaques] {};
    Puissances puissancesRelache[nombreRelaches] {};
    Puissances puissancesAutoRapide {};
    double coefAutoRapide = 0.0, coefAutoMontee = 0.0, coefAutoDescente = 0.0;
    Filtre filtres[nombreFiltres];
    Courbe courant, cible;
    bool lissageActif = false;
    bool premierBloc = true;
    bool pret = false;
    bool relacheAutoPrecedente = false;
    int filtrePrecedent = -1;
    double crete = 0.0;
    double soutien = 0.0;
    double relacheAuto = 0.0;
    double reductionLissee = 0.0;
    double ic1[2] {};
    double ic2[2] {};
    std::atomic<float> reductionPubliee { 0.0f };
    Reglages reglagesConnus;
    std::optional<Choix> choixConnu;
};
