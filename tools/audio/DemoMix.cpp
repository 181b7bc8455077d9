/*
 * Synthesises the demo sample by sample: makeDemoMix steps through time and sums drums, bass and
 * pad from one Voices object into a stereo buffer. Drums and bass carry state from one sample to
 * the next, so they run once per sample in time order. The pad depends only on its arguments and
 * runs once per channel.
 */
#include "tools/audio/DemoMix.h"

#include <cmath>
#include <cstdint>

namespace
{
constexpr double tempo = 120.0;
constexpr double twoPi = 6.283185307179586;

// A fixed-seed generator, so the demo is the same on every machine.
class Noise
{
public:
    double next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits fit a double exactly; scaling by 2/2^53 and subtracting 1 gives values
        // from -1 up to, but not including, 1.
        return static_cast<double>(state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    std::uint64_t state = 0x51a7c0ffee123457ull;
};

// Note 69 is 440 Hz and 12 notes double the pitch, so note 33 gives 55 Hz.
double midiToHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A band-limited-enough sawtooth from a few harmonics.
double saw(double phase)
{
    double value = 0.0;
    for (int h = 1; h <= 8; ++h)
        value += std::sin(twoPi * phase * h) / h;
    return value * 0.55;
}

struct Voices
{
    Noise noise;
    double hatState = 0.0;
    double bassLow = 0.0;

    // Kick on every beat, snare on two and four, closed hats on eighths.
    double drums(double t, double& side)
    {
        const double beat = 60.0 / tempo;
        const double inBeat = std::fmod(t, beat);
        const int beatIndex = static_cast<int>(t / beat);

        // The integral of the falling pitch 45 + 90 exp(-28 t) Hz, which starts at 135 Hz and
        // settles at 45 Hz.
        const double kickPhase = 45.0 * inBeat + 90.0 * (1.0 - std::exp(-inBeat * 28.0)) / 28.0;
        const double kick = std::sin(twoPi * kickPhase) * std::exp(-inBeat * 9.0);

        double snare = 0.0;
        if (beatIndex % 2 == 1)
            snare = (0.55 * noise.next() + 0.45 * std::sin(twoPi * 185.0 * inBeat)) * std::exp(-inBeat * 16.0);

        const double eighth = std::fmod(t, beat / 2.0);
        const double white = noise.next();
        const double bright = white - hatState; // first difference: a crude high-pass
        hatState = white;
        const double hat = bright * std::exp(-eighth * 60.0) * 0.18;

        side = hat * 0.6;
        return 0.95 * kick + 0.5 * snare + hat;
    }

    double bass(double t)
    {
        static constexpr int roots[] = { 33, 33, 36, 31 }; // A, A, C, G
        const double bar = 4.0 * 60.0 / tempo;
        // A bar lasts 2 s at this tempo, so t = 5 s is bar index 2 and plays note 36; the pattern
        // repeats after four bars.
        const int note = roots[static_cast<int>(t / bar) % 4];
        const double eighth = std::fmod(t, 30.0 / tempo);
        const double raw = saw(midiToHz(note) * t) * (0.6 + 0.4 * std::exp(-eighth * 12.0));
        bassLow += (raw - bassLow) * 0.08; // soften the top end
        return 0.55 * bassLow;
    }

    double pad(double t, int channel)
    {
        static constexpr int chords[][3] = { { 57, 60, 64 }, { 57, 60, 64 }, { 60, 64, 67 }, { 55, 59, 62 } };
        const double bar = 4.0 * 60.0 / tempo;
        const auto& chord = chords[static_cast<int>(t / bar) % 4];
        // Opposite detuning, with the swell one radian apart below, makes the two channels differ
        // and so widens the pad.
        const double detune = channel == 0 ? 0.997 : 1.003;
        double value = 0.0;
        for (int note : chord)
            value += saw(midiToHz(note) * detune * t);
        const double swell = 0.5 + 0.5 * std::sin(twoPi * 0.125 * t + channel);
        return 0.07 * value * swell;
    }
};
} // namespace

juce::AudioBuffer<float> makeDemoMix(double sampleRate, double seconds)
{
    const int length = static_cast<int>(seconds * sampleRate);
    juce::AudioBuffer<float> mix(2, length);
    Voices voices;

    for (int n = 0; n < length; ++n)
    {
        const double t = n / sampleRate;
        double side = 0.0;
        const double centre = voices.drums(t, side) + voices.bass(t);
        const double fadeIn = std::min(1.0, t / 0.05);
        for (int c = 0; c < 2; ++c)
        {
            // The hat is already in centre, so adding side on the left and subtracting it on the
            // right plays it at 1.6 and 0.4 times its level.
            const double sample = (centre + voices.pad(t, c) + (c == 0 ? side : -side)) * 0.34 * fadeIn;
            mix.setSample(c, n, static_cast<float>(sample));
        }
    }
    return mix;
}
