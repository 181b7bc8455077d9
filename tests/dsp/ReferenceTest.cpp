// The engine against the algorithm written plainly, one sample at a time with
// the C library's log and exp: the block passes must not change the sound.
#include "dsp/Compresseur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

// One gain is computed per sample and applied to both channels. Detector, envelope and filter
// states carry over between calls, so an instance must receive the same blocks in the same order
// as the engine it is compared with. A negative relache means Auto and a negative filtre means
// off; attaque has no such value and indexes its table directly.
class Plain
{
public:
    Plain()
    {
        // One-pole coefficient for a time in seconds: 0.01 s is 441 samples, so exp(-1/441), about
        // 0.9977, is kept per sample.
        const auto coef = [](double t) { return std::exp(-1.0 / (t * rate)); };
        const double attaques[] = { double(0.0001f), double(0.0003f), 0.001, 0.003, 0.01, 0.03 };
        const double relaches[] = { double(0.1f), double(0.3f), double(0.6f), double(1.2f) };
        for (int i = 0; i < 6; ++i) coefsAttaque[i] = coef(attaques[i]);
        for (int i = 0; i < 4; ++i) coefsRelache[i] = coef(relaches[i]);
        rapide = coef(0.12); montee = coef(0.5); descente = coef(1.5);
        lissage = 1.0 - std::exp(-1.0 / (rate * 0.005));
        const double frequences[] = { 60.0, 90.0, 150.0 };
        for (int i = 0; i < 3; ++i)
        {
            // Coefficients of a two-integrator state-variable filter. The tangent pre-warps the
            // cutoff so that it lands on the exact frequency; at 60 Hz g is about 0.00427.
            const double g = std::tan(3.141592653589793 * frequences[i] / rate);
            a1[i] = 1.0 / (1.0 + g * (g + k));
            a2[i] = g * a1[i];
            a3[i] = g * a2[i];
        }
    }

    void process(float* l, float* r, int n, const Reglages& reglages, int attaque, int relache, int filtre, int canauxActifs = 2)
    {
        const auto choix = Compresseur::choisir(reglages);
        // The first block adopts its curve at once. A later change only moves the target, so a
        // change arriving during a glide continues from the values already reached.
        if (premier) { courant = cible = choix.cible; premier = false; }
        else if (choix.cible.threshold != cible.threshold || choix.cible.slope != cible.slope || choix.cible.knee != cible.knee
                 || choix.cible.makeUp != cible.makeUp || choix.cible.mix != cible.mix)
        { cible = choix.cible; glisse = true; }
        // Only switching the filter off clears its integrators. Going from one cutoff to another
        // keeps them, so the filtered signal carries on without a restart.
        if (filtre != filtrePrecedent && filtre < 0) ic1[0] = ic1[1] = ic2[0] = ic2[1] = 0.0;
        filtrePrecedent = filtre;
        const bool autoRel = relache < 0;
        // Auto reads its envelope from relacheAuto and the fixed releases read theirs from crete.
        // Handing the value over at the switch keeps the reduction from jumping; soutien starts
        // again from zero.
        if (autoAvant && ! autoRel) { crete = relacheAuto; soutien = 0.0; }
        if (! autoAvant && autoRel) { relacheAuto = crete; soutien = 0.0; }
        autoAvant = autoRel;
        const double a = coefsAttaque[attaque], rc = autoRel ? rapide : coefsRelache[relache];
        // Decided once per block. At a settled mix of 0 the samples are never rewritten, which
        // keeps them bit-identical, while the detector and envelopes below still advance.
        const bool sortie = glisse || courant.mix != 0.0;

        for (int i = 0; i < n; ++i)
        {
            if (glisse) glisser();
            double d = 0.0;
            float* canaux[] = { l, r };
            for (int c = 0; c < canauxActifs; ++c)
            {
                double x = canaux[c][i];
                if (filtre >= 0)
                {
                    const double e = x - ic2[c];
                    const double bande = a1[filtre] * ic1[c] + a2[filtre] * e;
                    const double bas = ic2[c] + a2[filtre] * ic1[c] + a3[filtre] * e;
                    ic1[c] = 2.0 * bande - ic1[c];
                    ic2[c] = 2.0 * bas - ic2[c];
                    x = x - k * bande - bas;
                }
                if (std::fabs(x) > d) d = std::fabs(x);
            }
            double g = 0.0;
            if (d > 0.001)
            {
                const double over = std::log(d) * 8.685889638065037 - courant.threshold;
                // Soft knee, continuous at both edges. With slope 0.75 and knee 6, over = 3 gives
                // 2.25 by the straight line and 0.75 * 6 * 6 / 12 = 2.25 by the parabola. A knee
                // of 0 is caught by the first two branches, so the division never sees it.
                if (2 * over <= -courant.knee) g = 0;
                else if (2 * over >= courant.knee) g = courant.slope * over;
                else g = courant.slope * (over + courant.knee / 2) * (over + courant.knee / 2) / (2 * courant.knee);
                // An infinite input level would make the reduction infinite and stay in the
                // envelopes; the cap keeps them finite.
                g = std::min(g, 120.0);
            }
            // The peak rises instantly and only its fall is timed. The attack time acts later, in
            // lissee.
            if (g >= crete) crete = g; else crete = g + rc * (crete - g);
            double env = crete;
            if (autoRel)
            {
                // The sustained level rises with a 0.5 s constant, only while there is reduction
                // to apply, and falls with 1.5 s. A short peak therefore barely lifts it, and the
                // tail of a peak cannot.
                if (crete <= soutien) soutien += (crete - soutien) * (1 - descente);
                else if (g > 0) soutien += (crete - soutien) * (1 - montee);
                const double m = std::max(g, soutien);
                // The fast 0.12 s release stops at the sustained level. From 10 dB with soutien
                // held at 2, it reaches about 4.9 dB after 0.12 s, then settles near 2 and follows
                // the slow fall.
                relacheAuto = relacheAuto > m ? m + rc * (relacheAuto - m) : m;
                env = relacheAuto;
            }
            lissee += (env - lissee) * (1 - a);
            if (sortie)
            {
                // The factor is ln(10)/20, turning decibels into a natural exponent. A 6 dB
                // reduction without make-up gives about 0.50, and a mix of 0.5 brings the total
                // gain to about 0.75.
                const double gain = (1 - courant.mix) + courant.mix * std::exp((courant.makeUp - lissee) * 0.11512925464970229);
                l[i] = float(l[i] * gain);
                if (canauxActifs == 2)
                    r[i] = float(r[i] * gain);
            }
        }
    }

private:
    void glisser()
    {
        // Copied before the steps below, because the remapping needs the curve on both sides of
        // this one sample.
        const auto avant = courant;
        bool fini = true;
        // An exponential approach never lands on its target, so the value snaps once within eps;
        // otherwise glisse would stay set. A 6 dB threshold move takes about 2,930 samples, or 67
        // ms.
        const auto pas = [&](double& v, double t, double eps) { v += (t - v) * lissage; if (std::fabs(t - v) < eps) v = t; fini &= v == t; };
        pas(courant.threshold, cible.threshold, 1e-5);
        pas(courant.slope, cible.slope, 1e-7);
        pas(courant.knee, cible.knee, 1e-5);
        pas(courant.makeUp, cible.makeUp, 1e-5);
        pas(courant.mix, cible.mix, 1e-7);
        if (fini) glisse = false;
        // The held reductions belong to the old curve and are carried to the new one. Make-up and
        // mix do not shape the reduction, so they trigger nothing, and lissee is left to catch up
        // through the attack smoothing.
        if (avant.threshold != courant.threshold || avant.slope != courant.slope || avant.knee != courant.knee)
        {
            crete = Compresseur::remapper(crete, avant, courant);
            soutien = Compresseur::remapper(soutien, avant, courant);
            relacheAuto = Compresseur::remapper(relacheAuto, avant, courant);
        }
    }

    static constexpr double k = 1.4142135623730951;
    double coefsAttaque[6], coefsRelache[4], rapide, montee, descente, lissage, a1[3], a2[3], a3[3];
    Compresseur::Courbe courant, cible;
    bool premier = true, glisse = false, autoAvant = false;
    int filtrePrecedent = -1;
    double crete = 0, soutien = 0, relacheAuto = 0, lissee = 0, ic1[2] {}, ic2[2] {};
};

// The same setting twice, as values for the engine and as indexes for Plain. Both must agree:
// release 0.3 goes with index 1, release 0 with -1.
struct Step
{
    Reglages reglages;
    int attaque, relache, filtre; // indexes as the engine snaps them; -1 for Auto / off
};
} // namespace

// A programme of setting changes on a loud, varied signal: glides, release
// switches, filter switches. Every sample stays within 1e-5 of the plain version.
TEST(Reference, BlockPassesStayWithinOneHundredThousandthOfThePlainAlgorithm)
{
    // Each row lasts 80 blocks. The order matters: Auto is left at the third row and entered again
    // at the fifth, and the filter goes from 90 to 150 Hz before it is switched off.
    const std::vector<Step> programme {
        { { -20.0f, 4.0f, 10.0f, 0.0f, 3.0f, 100.0f, 0.0f }, 4, -1, -1 },
        { { -26.0f, 10.0f, 0.1f, 0.0f, 6.0f, 100.0f, 90.0f }, 0, -1, 1 },
        { { -26.0f, 2.0f, 1.0f, 0.3f, 6.0f, 70.0f, 150.0f }, 2, 1, 2 },
        { { -12.0f, 4.0f, 30.0f, 1.2f, 0.0f, 100.0f, 0.0f }, 5, 3, -1 },
        { { -30.0f, 10.0f, 0.3f, 0.0f, 12.0f, 35.0f, 60.0f }, 1, -1, 0 },
    };
    std::mt19937 generator(3);
    std::normal_distribution<float> gauss(0.0f, 0.3f);
    Compresseur engine;
    engine.prepare(rate);
    Plain plain;
    int sample = 0;
    for (int block = 0; block < 400; ++block)
    {
        const auto& step = programme[static_cast<size_t>(block / 80)];
        // 37 and 700 share no factor, so the 400 blocks have 400 different lengths from 1 to 700:
        // 1, 38, 75 and so on.
        const int n = 1 + (block * 37) % 700;
        std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i, ++sample)
        {
            const float envelope = 0.2f + 0.8f * float(std::fabs(std::sin(sample * 0.00007)));
            left[size_t(i)] = gauss(generator) * envelope;
            right[size_t(i)] = gauss(generator) * envelope * 0.7f;
        }
        // Copied before the engine runs, since both sides work in place.
        auto plainLeft = left, plainRight = right;
        float* channels[] = { left.data(), right.data() };
        engine.process(channels, 2, n, step.reglages);
        plain.process(plainLeft.data(), plainRight.data(), n, step.reglages, step.attaque, step.relache, step.filtre);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR(left[size_t(i)], plainLeft[size_t(i)], 1e-5) << "block " << block << " sample " << i;
            ASSERT_NEAR(right[size_t(i)], plainRight[size_t(i)], 1e-5) << "block " << block << " sample " << i;
        }
    }
}

namespace
{
struct Case
{
    // Becomes part of the test name, where GoogleTest accepts only letters, digits and underscores
    // and needs it unique; hence 0p1 for 0.1.
    const char* name;
    Step step;
    int channels;
};

// Every ratio, attack, release (Auto included) and side-chain filter, make-up
// from 0 to 20 dB, mix 0, 50, 70 and 100 %, stereo-linked and mono.
const Case cases[] = {
    { "ratio2_attack0p1_release0p1", { { -24.0f, 2.0f, 0.1f, 0.1f, 0.0f, 100.0f, 0.0f }, 0, 0, -1 }, 2 },
    { "ratio4_attack0p3_release0p3_hpf60", { { -20.0f, 4.0f, 0.3f, 0.3f, 3.0f, 100.0f, 60.0f }, 1, 1, 0 }, 2 },
    { "ratio10_attack1_release0p6_hpf150_mix50", { { -30.0f, 10.0f, 1.0f, 0.6f, 12.0f, 50.0f, 150.0f }, 2, 2, 2 }, 2 },
    { "ratio4_attack3_release1p2", { { -12.0f, 4.0f, 3.0f, 1.2f, 6.0f, 100.0f, 0.0f }, 3, 3, -1 }, 2 },
    { "ratio10_attack10_auto_hpf90", { { -20.0f, 10.0f, 10.0f, 0.0f, 0.0f, 100.0f, 90.0f }, 4, -1, 1 }, 2 },
    { "ratio2_attack30_auto_mix70", { { -36.0f, 2.0f, 30.0f, 0.0f, 20.0f, 70.0f, 0.0f }, 5, -1, -1 }, 2 },
    { "ratio4_attack10_release0p3_mono", { { -20.0f, 4.0f, 10.0f, 0.3f, 2.0f, 100.0f, 0.0f }, 4, 1, -1 }, 1 },
    { "ratio4_attack10_auto_hpf60_mono", { { -20.0f, 4.0f, 10.0f, 0.0f, 0.0f, 100.0f, 60.0f }, 4, -1, 0 }, 1 },
    { "ratio4_attack10_release0p3_mix0", { { -30.0f, 4.0f, 10.0f, 0.3f, 20.0f, 0.0f, 0.0f }, 4, 1, -1 }, 2 },
    { "ratio10_attack0p1_auto_hpf150_mix0", { { -40.0f, 10.0f, 0.1f, 0.0f, 6.0f, 0.0f, 150.0f }, 0, -1, 2 }, 2 },
};

// GoogleTest finds this through the namespace of Case and prints the name instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HeldSettings : public testing::TestWithParam<Case>
{
};

// Music-like level: loud passages, decays and near-silence below the
// detector's -60 dBFS, with the right channel louder at times.
float level(int sample)
{
    // The cube lengthens the quiet stretches between peaks, which come about every 28,560 samples.
    // The right channel runs 20,000 samples ahead, so the louder side changes.
    const double phase = sample * 0.00011;
    return float(0.0004 + 0.9 * std::pow(std::fabs(std::sin(phase)), 3.0));
}
} // namespace

// One setting held for seconds, in blocks of every size around the engine's
// internal slices (1 sample up to several slices): the output stays within
// 1e-5 of the plain algorithm, and mix 0 passes the input bit for bit.
TEST_P(HeldSettings, StayWithinOneHundredThousandthOfThePlainAlgorithmInBlocksOfAnySize)
{
    const Case& c = GetParam();
    // The list adds up to 5,047 samples and is played 35 times before four seconds are passed.
    const int sizes[] = { 1, 3, 4, 5, 31, 64, 100, 255, 256, 257, 511, 512, 1000, 2048 };
    std::mt19937 generator(7);
    std::normal_distribution<float> gauss(0.0f, 0.35f);
    Compresseur engine;
    engine.prepare(rate);
    Plain plain;
    const bool identity = c.step.reglages.mix == 0.0f;
    int sample = 0;
    for (int block = 0; sample < int(4 * rate); ++block)
    {
        const int n = sizes[block % int(std::size(sizes))];
        std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i, ++sample)
        {
            left[size_t(i)] = gauss(generator) * level(sample);
            right[size_t(i)] = gauss(generator) * level(sample + 20000);
        }
        const auto input = left;
        auto plainLeft = left, plainRight = right;
        float* channels[] = { left.data(), right.data() };
        engine.process(channels, c.channels, n, c.step.reglages);
        plain.process(plainLeft.data(), plainRight.data(), n, c.step.reglages, c.step.attaque, c.step.relache,
                      c.step.filtre, c.channels);
        for (int i = 0; i < n; ++i)
        {
            if (identity)
            {
                // Comparing bytes also tells -0.0 from 0.0, which a float comparison would accept.
                ASSERT_EQ(std::memcmp(&left[size_t(i)], &input[size_t(i)], sizeof(float)), 0) << "sample " << sample - n + i;
            }
            ASSERT_NEAR(left[size_t(i)], plainLeft[size_t(i)], 1e-5) << "sample " << sample - n + i;
            ASSERT_NEAR(right[size_t(i)], plainRight[size_t(i)], 1e-5) << "sample " << sample - n + i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldSettings, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& cas) { return std::string(cas.param.name); });
