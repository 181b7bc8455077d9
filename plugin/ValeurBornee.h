#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

// A value set from outside the plug-in: NaN carries no value and is ignored,
// like a setting for an unknown parameter; anything else, infinities
// included, is clamped into [bas, haut].
inline std::optional<float> valeurBornee(float valeur, float bas, float haut)
{
    if (std::isnan(valeur))
        return std::nullopt;
    return std::clamp(valeur, bas, haut);
}
