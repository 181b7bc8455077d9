#pragma once

// Regions of the plug-in's window on a screen held against a picture of the
// window (a `quillora snapshot`, or the window cut from another screen).
#include <juce_graphics/juce_graphics.h>

#include <algorithm>

// How a screen region differs from the same logical region of a picture drawn at a scale:
// the mean difference per channel and the share of pixels off by more than `large` in a channel.
struct Difference
{
    double mean = 255.0;
    double outliers = 1.0;
};

inline Difference regionDifference(const juce::Image& screen, juce::Point<int> window, const juce::Image& picture,
                                   juce::Rectangle<int> region, int scale)
{
    constexpr int large = 16;
    const auto physical = region * scale;
    double total = 0.0;
    int outliers = 0;
    for (int y = physical.getY(); y < physical.getBottom(); ++y)
        for (int x = physical.getX(); x < physical.getRight(); ++x)
        {
            const auto a = screen.getPixelAt(window.x + x, window.y + y), b = picture.getPixelAt(x, y);
            const int dr = std::abs(a.getRed() - b.getRed()), dg = std::abs(a.getGreen() - b.getGreen()),
                      db = std::abs(a.getBlue() - b.getBlue());
            total += dr + dg + db;
            outliers += std::max({ dr, dg, db }) > large ? 1 : 0;
        }
    const double pixels = physical.getWidth() * physical.getHeight();
    return { total / (3.0 * pixels), outliers / pixels };
}

// Within what scaling and font smoothing change.
inline bool looksAlike(const Difference& d)
{
    constexpr double meanTolerance = 1.5;
    constexpr double outlierTolerance = 0.01;
    return d.mean <= meanTolerance && d.outliers <= outlierTolerance;
}

struct WindowRegion
{
    const char* name;
    juce::Rectangle<int> area; // in the window, at scale 1
};

inline const WindowRegion metersRegion { "meters", { 62, 124, 406, 113 } };
inline const WindowRegion autoButtonRegion { "Auto button", { 778, 325, 144, 30 } };
inline const WindowRegion windowRegions[] { metersRegion, { "threshold knob", { 101, 284, 128, 118 } }, autoButtonRegion };

// The regions that do not look like the picture's, each with its difference; empty when all do.
inline juce::StringArray regionsUnlike(const juce::Image& screen, juce::Point<int> window, const juce::Image& picture, int scale)
{
    juce::StringArray unlike;
    for (const auto& r : windowRegions)
    {
        const auto d = regionDifference(screen, window, picture, r.area, scale);
        if (! looksAlike(d))
            unlike.add(juce::String(r.name) + " (mean " + juce::String(d.mean, 2) + ", outliers " + juce::String(d.outliers, 3) + ")");
    }
    return unlike;
}
