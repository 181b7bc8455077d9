#pragma once

#include <cstdint>
#include <cstring>

// Natural logarithm and exponential without branches or library calls, so
// that loops over a block vectorise. Both are accurate to a few units in the
// last place of a double over the ranges the engine uses.
namespace vectoriel
{
inline std::uint64_t bits(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline double depuisBits(std::uint64_t b)
{
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

constexpr double ln2Haut = 6.93147180369123816490e-01;
constexpr double ln2Bas = 1.90821492927058770002e-10;
constexpr double decalageArrondi = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

// For positive, finite, normal x (infinity gives about 709.8).
inline double logarithme(double x)
{
    // Split x = 2^k * z with z in [sqrt(2)/2, sqrt(2)).
    constexpr std::uint64_t racineDeuxSurDeux = 0x3fe6a09e667f3bcdull;
    const std::uint64_t decale = bits(x) - racineDeuxSurDeux;
    const std::int64_t k = static_cast<std::int64_t>(decale) >> 52;
    const double z = depuisBits(bits(x) - (decale & 0xfff0000000000000ull));
    const double kd = depuisBits(bits(decalageArrondi) + static_cast<std::uint64_t>(k)) - decalageArrondi;

    // log(1 + f) = 2 atanh(s), s = f / (2 + f), as in fdlibm.
    const double f = z - 1.0;
    const double s = f / (2.0 + f);
    const double s2 = s * s, s4 = s2 * s2;
    const double t1 = s2 * (6.666666666666735130e-01 + s4 * (2.857142874366239149e-01 + s4 * (1.818357216161805012e-01 + s4 * 1.479819860511658591e-01)));
    const double t2 = s4 * (3.999999999940941908e-01 + s4 * (2.222219843214978396e-01 + s4 * 1.531383769920937332e-01));
    const double demiCarre = 0.5 * f * f;
    return kd * ln2Haut - ((demiCarre - (s * (demiCarre + t1 + t2) + kd * ln2Bas)) - f);
}

// For x in [-700, 700].
inline double exponentielle(double x)
{
    constexpr double log2e = 1.4426950408889634074;
    const double arrondi = x * log2e + decalageArrondi;
    const double kd = arrondi - decalageArrondi;
    const std::uint64_t k = bits(arrondi) - bits(decalageArrondi);
    const double r = (x - kd * ln2Haut) - kd * ln2Bas; // |r| <= ln 2 / 2

    // Taylor series to the 13th power: the remainder is below 1e-17 for |r| <= ln 2 / 2.
    // Summed in pairs of terms (Estrin's scheme) rather than by Horner's rule, so
    // that the chain of dependent operations is five deep instead of twenty-six.
    const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const double c01 = 1.0 + r, c23 = 0.5 + r * (1.0 / 6.0), c45 = 1.0 / 24.0 + r * (1.0 / 120.0);
    const double c67 = 1.0 / 720.0 + r * (1.0 / 5040.0), c89 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
    const double c1011 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0), c1213 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
    const double bas = (c01 + r2 * c23) + r4 * (c45 + r2 * c67);
    const double haut = (c89 + r2 * c1011) + r4 * c1213;
    const double p = bas + r8 * haut;
    return p * depuisBits((k + 1023) << 52);
}
} // namespace vectoriel
