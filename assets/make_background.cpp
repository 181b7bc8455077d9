// Writes the window's background picture: a dark indigo night sky, a violet-blue
// nebula band rising from the lower left to the upper right, small white stars
// and fine horizontal brushed streaks. Deterministic: the same file every run.
//
//     make_background assets/fond.jpg     (OUT.png writes a lossless preview)
#include "editor/Facade.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr int width = 1896;
constexpr int height = 836;
constexpr float jpegQuality = 0.9f;

struct Colour
{
    float r, g, b;
};

// Linear blend without a clamp: t = 0 gives a and t = 1 gives b, so callers keep t between the
// two.
Colour mix(Colour a, Colour b, float t)
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

// Sky and nebula, without the stars.
std::vector<Colour> sky()
{
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    const Grille large(w, h, 170.0f, 101), medium(w, h, 55.0f, 102), fine(w, h, 17.0f, 103), lanes(w, h, 90.0f, 104);
    // Streaks: noise on a grid squeezed 40 times along x, so its cells are long and flat.
    const Grille streaks(w / 40.0f, h, 1.5f, 105);
    Alea rows(106);

    const Colour skyTop { 7.0f, 6.0f, 24.0f }, skyBottom { 20.0f, 13.0f, 44.0f };
    const Colour violet { 130.0f, 62.0f, 190.0f }, blue { 60.0f, 92.0f, 205.0f }, core { 205.0f, 170.0f, 240.0f };

    std::vector<Colour> pixels(static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y)
    {
        const float fy = static_cast<float>(y);
        // One draw shades the whole row: 0 darkens it to 0.975 and 1 brightens it to 1.025.
        const float rowShade = 1.0f + 0.05f * (rows.suivant() - 0.5f);
        for (int x = 0; x < width; ++x)
        {
            const float fx = static_cast<float>(x);
            const float along = fx / w;
            auto c = mix(skyTop, skyBottom, fy / h);

            // The weights add up to 1, so n stays within the range of the three noises.
            const float n = 0.55f * large.valeurEn(fx, fy) + 0.3f * medium.valeurEn(fx, fy) + 0.15f * fine.valeurEn(fx, fy);
            // y grows downwards: the centre goes from 0.88 h (about 736) at the left edge to 0.16
            // h (about 134) at the right. The noise bends it: n = 0.75 moves it 40 pixels down.
            const float centre = h * (0.88f - 0.72f * along) + (n - 0.5f) * 160.0f;
            const float d = (fy - centre) / (h * 0.2f);
            // Dust starts where the lane noise passes 0.55; at 1 it reaches 0.81 and leaves 19 %
            // of the band.
            const float dust = std::max(0.0f, lanes.valeurEn(fx, fy) - 0.55f) * 1.8f;
            // n must not be negative: std::pow gives NaN for a negative base with a fractional
            // exponent. At d = 1, about 167 pixels from the centre, the Gaussian is down to 0.37.
            const float band = std::exp(-d * d) * std::pow(n, 1.6f) * (1.0f - dust);
            auto nebula = mix(violet, blue, juce::jlimit(0.0f, 1.0f, along + 0.6f * (n - 0.5f)));
            // The cube keeps the pale core for the brightest parts: a band of 0.5 takes 12.5 % of
            // it, 0.9 takes 73 %.
            nebula = mix(nebula, core, std::pow(band, 3.0f));
            // The nebula's light is added to the sky, so a channel can pass 255 here; toImage
            // clamps it.
            c = { c.r + nebula.r * band, c.g + nebula.g * band, c.b + nebula.b * band };

            const float shade = rowShade * (1.0f + 0.12f * (streaks.valeurEn(fx / 40.0f, fy) - 0.5f));
            pixels[static_cast<size_t>(y * width + x)] = { c.r * shade, c.g * shade, c.b * shade };
        }
    }
    return pixels;
}

// Adds each star to the sky as a small Gaussian spot. A star takes five draws in a fixed order, so
// adding, dropping or moving a draw changes the stars that follow.
void addStars(std::vector<Colour>& pixels)
{
    constexpr int count = 2200;
    Alea alea(107);
    for (int s = 0; s < count; ++s)
    {
        const float cx = alea.suivant() * width, cy = alea.suivant() * height;
        const float size = alea.suivant();
        // The cube favours dim stars: a draw of 0.5 gives about 84, not the halfway 157.
        const float brightness = 60.0f + 195.0f * std::pow(alea.suivant(), 3.0f);
        const float radius = 0.45f + 1.1f * std::pow(size, 4.0f);
        const float tint = alea.suivant();
        const Colour colour { brightness * (0.9f + 0.1f * tint), brightness * 0.95f, brightness };
        // Three radii out the Gaussian is down to about 1 %, so the spot can be cut there.
        const int reach = static_cast<int>(std::ceil(radius * 3.0f));
        for (int y = static_cast<int>(cy) - reach; y <= static_cast<int>(cy) + reach; ++y)
            for (int x = static_cast<int>(cx) - reach; x <= static_cast<int>(cx) + reach; ++x)
            {
                // Stars near an edge are clipped; without this test x = -1 would land at the end
                // of the row above.
                if (x < 0 || y < 0 || x >= width || y >= height)
                    continue;
                const float dx = static_cast<float>(x) + 0.5f - cx, dy = static_cast<float>(y) + 0.5f - cy;
                const float k = std::exp(-(dx * dx + dy * dy) / (2.0f * radius * radius));
                auto& p = pixels[static_cast<size_t>(y * width + x)];
                p = { p.r + colour.r * k, p.g + colour.g * k, p.b + colour.b * k };
            }
    }
}

juce::Image toImage(const std::vector<Colour>& pixels)
{
    juce::Image image(juce::Image::RGB, width, height, false);
    // The clamp comes before the cast because converting an out-of-range float to an 8-bit integer
    // is undefined.
    const auto byte = [](float v) { return static_cast<juce::uint8>(juce::jlimit(0.0f, 255.0f, std::round(v))); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto& p = pixels[static_cast<size_t>(y * width + x)];
            image.setPixelAt(x, y, juce::Colour(byte(p.r), byte(p.g), byte(p.b)));
        }
    return image;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make_background OUT.jpg\n";
        return 2;
    }
    auto pixels = sky();
    addStars(pixels);

    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    // FileOutputStream appends to an existing file, so the old picture has to go first.
    out.deleteFile();
    juce::FileOutputStream stream(out);
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality(jpegQuality);
    juce::PNGImageFormat png;
    juce::ImageFileFormat& format = out.hasFileExtension("png") ? static_cast<juce::ImageFileFormat&>(png) : jpeg;
    if (!stream.openedOk() || !format.writeImageToStream(toImage(pixels), stream))
    {
        std::cerr << "cannot write " << out.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
