/*
 * Draws a backlit needle meter in three layers: the face, the needle with its shadow, and the
 * glass. The entry points for the layers derive the same geometry again from the outer rectangle,
 * and marks, labels and needle all turn amplitudes into angles through one linear function, so the
 * layers line up. Face and glass take their random wear from a generator seeded by the caller and
 * read in a fixed sequence, so a given seed repeats the same picture. The needle depends on
 * nothing but the rectangle and the reduction, so it can be repainted alone, within the area that
 * zoneAiguille reports.
 */
#include "editor/Cadran.h"

#include "editor/Facade.h"

#include <array>
#include <cmath>

namespace
{
constexpr float ampliMax = 1.4125f; // +3 dB
// Dividing by ampliMax puts the top of the scale at 1, so this end falls at 0.1 / 1.4125, about
// 0.0708. angleEchelle relies on both ends being in that unit.
constexpr float basEchelle = 0.1f / ampliMax; // the scale's low end on the amplitude axis
constexpr juce::uint32 noir = 0x000000;
constexpr juce::uint32 blanc = 0xFFFFFF;
const juce::Colour encre { 0xED221A10 };
} // namespace

// The arc's radius is 1.22 window widths and its ends lie 0.4 window widths either side of the
// pivot, hence this arcsine, about 0.334 radians. The window's width cancels out, so the sweep is
// the same at any size; the 1.22 here must stay equal to the one in geometrieCadran.
const float demiCourse = std::asin(0.4f / 1.22f);

GeometrieCadran geometrieCadran(juce::Rectangle<float> cadran)
{
    const float x = cadran.getX(), y = cadran.getY(), w = cadran.getWidth(), h = cadran.getHeight();
    // The margins are equal on opposite sides: 0.045 + 0.91 + 0.045 of the width and 0.085 + 0.83
    // + 0.085 of the height. The floor at zero stops a negative outer size from giving a negative
    // window.
    const juce::Rectangle<float> fenetre(x + 0.045f * w, y + 0.085f * h, std::max(0.91f * w, 0.0f),
                                         std::max(0.83f * h, 0.0f));
    const float wf = fenetre.getWidth(), hf = fenetre.getHeight();
    const float rayon = 1.22f * wf;
    // The pivot sits one radius below a point 42% down the window, so the top of the arc crosses
    // the window at that height. It is 48% across, which puts the arc's ends at 8% and 88% of the
    // width.
    return { cadran, fenetre, fenetre.expanded(2.5f), rayon,
             { fenetre.getX() + 0.48f * wf, fenetre.getY() + 0.42f * hf + rayon } };
}

// Linear in amplitude, not in dB, so equal dB steps crowd together towards the left. Amplitude 1
// gives (0.708 - 0.0708) * 0.668 / 0.929 - 0.334, about 0.124 radians, to the right of upright.
// Nothing is clamped: amplitude 0 gives about -0.385, a little beyond the low end.
float angleEchelle(float amplitude)
{
    return (amplitude / ampliMax - basEchelle) * 2.0f * demiCourse / (1.0f - basEchelle) - demiCourse;
}

float angleAiguille(float reductionDb)
{
    constexpr float maximumDb = 20.0f;
    // Clamping before the power keeps the amplitude between 0.1 and 1. No reduction therefore
    // rests on the 0 dB mark, 6 dB gives amplitude 0.501 and about -0.13 radians, and the needle
    // does not enter the red band.
    const float db = reductionDb > 0.0f ? std::min(reductionDb, maximumDb) : 0.0f; // NaN rests at 0
    return angleEchelle(std::pow(10.0f, -db / 20.0f));
}

juce::Point<float> pointCadran(const GeometrieCadran& geo, float r, float a)
{
    // Angles run clockwise from straight up while y grows downwards, hence the sine on x and the
    // minus sign on the cosine. This is also the convention of Path::addCentredArc, so points and
    // arcs can share angles.
    return { geo.pivot.x + r * std::sin(a), geo.pivot.y - r * std::cos(a) };
}

//==============================================================================
namespace
{
void dessinerOmbre(juce::Graphics& g, juce::Rectangle<float> e)
{
    g.setColour(avecAlpha(noir, 0.075));
    // Six translucent shapes of shrinking size lie on top of one another, so the shadow darkens in
    // steps from its rim to the middle, where the layers add up to about 37% black. They all share
    // one centre, offset by (2.2, 3.6) from the meter's.
    for (int n = 6; n >= 1; --n)
    {
        const float k = static_cast<float>(n);
        g.fillRoundedRectangle(e.getX() + 2.2f - 1.1f * k, e.getY() + 3.6f - 1.1f * k, e.getWidth() + 2.2f * k,
                               e.getHeight() + 2.2f * k, k + 5.0f);
    }
}

void dessinerLunette(juce::Graphics& g, juce::Rectangle<float> e)
{
    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xFF2A2A2E), e.getY(), juce::Colour(0xFF09090B),
                                                     e.getBottom()));
    g.fillRoundedRectangle(e, 5.0f);
    g.setGradientFill(juce::ColourGradient(avecAlpha(0xB9B9BE, 0.38), e.getTopLeft(), avecAlpha(0x6D6D72, 0.12),
                                           e.getBottomRight(), false));
    // The stroke reaches 0.55 either side of a line inset by 0.6, so it stays just inside the
    // filled shape.
    g.drawRoundedRectangle(e.reduced(0.6f), 4.6f, 1.1f);
}

// Chips along the edges first, then hairline scratches. Each random number gets a statement of its
// own because C++ leaves the evaluation order of function arguments open; merging draws into one
// call could change the picture between compilers.
void dessinerUsureLunette(juce::Graphics& g, juce::Rectangle<float> e, Alea& alea)
{
    const float x = e.getX(), y = e.getY(), w = e.getWidth(), h = e.getHeight();
    constexpr int marques = 7;
    constexpr float epaisseur = 1.3f;
    for (int n = 0; n < marques; ++n)
    {
        const bool horizontale = alea.bit();
        const float position = alea.suivant();
        const bool debut = alea.bit(); // left or top edge
        const float longueur = 2.0f + 6.0f * alea.suivant();
        g.setColour(avecAlpha(0xA9A9AD, 0.35 + 0.35 * alea.suivant()));
        // The chip's centre stays 6 units away from the corners along its edge and 0.8 inside the
        // edge, so it follows the straight part of the outline rather than the rounding.
        const auto marque = horizontale
                                ? juce::Rectangle<float>(longueur, epaisseur)
                                      .withCentre({ x + 6.0f + position * (w - 12.0f), debut ? y + 0.8f : y + h - 0.8f })
                                : juce::Rectangle<float>(epaisseur, longueur)
                                      .withCentre({ debut ? x + 0.8f : x + w - 0.8f, y + 6.0f + position * (h - 12.0f) });
        g.fillRoundedRectangle(marque, 0.6f);
    }

    constexpr int rayures = 5;
    for (int n = 0; n < rayures; ++n)
    {
        const float debutY = y + alea.suivant() * h;
        const float debutX = x + alea.suivant() * w;
        // Just under half a turn is enough, because a line looks the same in both directions.
        const float angle = 3.14f * alea.suivant();
        const float longueur = 5.0f + 14.0f * alea.suivant();
        g.setColour(avecAlpha(blanc, 0.06 + 0.06 * alea.suivant()));
        g.drawLine(debutX, debutY, debutX + longueur * std::cos(angle), debutY + longueur * std::sin(angle), 0.5f);
    }
}

void dessinerCadreFenetre(juce::Graphics& g, const GeometrieCadran& geo)
{
    // Three nested shapes make the frame: a light lip 1.5 wide around the opening, then the black
    // opening, of which a rim 2.5 wide stays visible once the paper is painted over the window.
    const auto cadre = geo.ouverture.expanded(1.5f);
    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xFFF1ECE2), cadre.getY(), juce::Colour(0xFF6F6A62),
                                                     cadre.getBottom()));
    g.fillRoundedRectangle(cadre, 3.6f);
    g.setColour(juce::Colour(0xFF050505));
    g.fillRoundedRectangle(geo.ouverture, 2.5f);
}

void dessinerPapier(juce::Graphics& g, juce::Rectangle<float> f)
{
    const float wf = f.getWidth(), hf = f.getHeight();
    const juce::Point<float> centre(f.getX() + 0.48f * wf, f.getY() + 0.62f * hf);
    // The gradient's second point sets its radius: the light is brightest slightly left of the
    // middle and reaches its darkest tone 0.66 window widths away.
    juce::ColourGradient lumiere(juce::Colour(0xFFFFD667), centre, juce::Colour(0xFFD47B14),
                                 centre.translated(0.66f * wf, 0.0f), true);
    lumiere.addColour(0.5, juce::Colour(0xFFF6AD33));
    g.setGradientFill(lumiere);
    g.fillRect(f);

    g.setColour(avecAlpha(0x7A4A12, 0.1));
    g.fillRect(f);

    const juce::Point<float> centreVignette(f.getX() + 0.5f * wf, f.getY() + 0.55f * hf);
    juce::ColourGradient vignette(juce::Colour(0x006A3208), centreVignette, avecAlpha(0x6A3208, 0.55),
                                  centreVignette.translated(0.52f * wf, 0.0f), true);
    // A second transparent stop keeps the vignette invisible out to 45% of its radius; without it
    // the darkening would begin right at the centre.
    vignette.addColour(0.45, juce::Colour(0x006A3208));
    g.setGradientFill(vignette);
    g.fillRect(f);
}

// The two lamp centres, mirrored about the window's middle. The glow on the paper, the bulbs and
// the halos on the glass all take them from here, so face and glass agree.
std::array<juce::Point<float>, 2> lampes(juce::Rectangle<float> f)
{
    const float y = f.getBottom() - 0.084f * f.getHeight();
    return { { { f.getX() + 0.095f * f.getWidth(), y }, { f.getX() + 0.905f * f.getWidth(), y } } };
}

void dessinerLueurs(juce::Graphics& g, juce::Rectangle<float> f)
{
    const float hf = f.getHeight();
    for (const auto lampe : lampes(f))
    {
        // The gradient is fully transparent at half the window's height, which is also the radius
        // of the circle filled below, so no edge shows.
        juce::ColourGradient lueur(avecAlpha(0xFFF6D8, 0.95), lampe, avecAlpha(0xFFD27A, 0.0),
                                   lampe.translated(0.5f * hf, 0.0f), true);
        lueur.addColour(0.3, avecAlpha(0xFFE6A0, 0.6));
        g.setGradientFill(lueur);
        g.fillEllipse(juce::Rectangle<float>(hf, hf).withCentre(lampe));
    }
}

void dessinerTachesPapier(juce::Graphics& g, juce::Rectangle<float> f, Alea& alea)
{
    const float wf = f.getWidth(), hf = f.getHeight();
    constexpr int taches = 14;
    for (int n = 0; n < taches; ++n)
    {
        const float y = f.getY() + (0.05f + 0.8f * alea.suivant()) * hf;
        const float x = f.getX() + alea.suivant() * wf;
        const float d3 = alea.suivant();
        const float d4 = alea.suivant();
        // The product of two draws favours small values, so most spots stay near the minimum
        // radius of 0.4 and few come close to 1.8.
        const float r = 0.4f + 1.4f * d4 * d3;
        const float alpha = 0.1f + 0.22f * alea.suivant();
        const float hauteur = (0.8f + 0.3f * alea.suivant()) * 2.0f * r;
        g.setColour(avecAlpha(0x6B3C10, alpha));
        g.fillEllipse(juce::Rectangle<float>(2.0f * r, hauteur).withCentre({ x, y }));
    }

    // One larger ring, slightly flattened and kept near the middle of the paper. It draws its
    // numbers after the spots, so changing the number of spots moves it.
    const float y = f.getY() + (0.2f + 0.3f * alea.suivant()) * hf;
    const float x = f.getX() + (0.2f + 0.6f * alea.suivant()) * wf;
    const float r = (0.1f + 0.06f * alea.suivant()) * hf;
    g.setColour(juce::Colour(0x147A4A14));
    g.drawEllipse(juce::Rectangle<float>(2.0f * r, 1.7f * r).withCentre({ x, y }), 1.0f);
}

void dessinerArcs(juce::Graphics& g, const GeometrieCadran& geo)
{
    const float hf = geo.fenetre.getHeight();
    juce::Path arcNoir;
    // The black line covers -20 to 0 dB; the red band takes over at amplitude 1 and runs to the
    // top of the scale.
    arcNoir.addCentredArc(geo.pivot.x, geo.pivot.y, geo.rayon, geo.rayon, 0.0f, angleEchelle(0.1f), angleEchelle(1.0f),
                        true);
    g.setColour(encre);
    g.strokePath(arcNoir, juce::PathStrokeType(1.1f));

    const float r = geo.rayon - 0.035f * hf;
    juce::Path arcRouge;
    arcRouge.addCentredArc(geo.pivot.x, geo.pivot.y, r, r, 0.0f, angleEchelle(1.0f), angleEchelle(ampliMax), true);
    g.setColour(juce::Colour(0xEBB4321C));
    g.strokePath(arcRouge, juce::PathStrokeType(0.07f * hf));
}

// A text centred in a box of the given size centred on a point.
void texteCentre(juce::Graphics& g, const juce::String& texte, juce::Point<float> centre, float largeur, float hauteur)
{
    g.drawText(texte, juce::Rectangle<float>(largeur, hauteur).withCentre(centre), juce::Justification::centred, true);
}

float amplitudeDb(float db) { return std::pow(10.0f, db / 20.0f); }

void dessinerGraduations(juce::Graphics& g, const GeometrieCadran& geo)
{
    const float hf = geo.fenetre.getHeight();
    // This colour also serves dessinerSignes, dessinerPourcents and dessinerVu, which set a font
    // but no colour. A colour change slipped in between those calls would recolour their texts.
    g.setColour(encre);
    g.setFont(juce::Font(0.15f * hf));
    for (const int m : { -20, -10, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3 })
    {
        const float a = angleEchelle(amplitudeDb(static_cast<float>(m)));
        // The -6 and -4 marks get a shorter, thinner tick and no number, since the labels would
        // run into their neighbours on this crowded part of the scale.
        const bool mineure = m == -6 || m == -4;
        const float longueur = (mineure ? 0.07f : 0.11f) * hf;
        g.drawLine(juce::Line<float>(pointCadran(geo, geo.rayon, a), pointCadran(geo, geo.rayon + longueur, a)),
                   mineure ? 1.0f : 1.3f);
        // Labels carry no sign, so a 3 stands on both halves of the scale; the large signs in the
        // window's upper corners tell the two apart.
        if (!mineure)
            texteCentre(g, juce::String(std::abs(m)), pointCadran(geo, geo.rayon + 0.21f * hf, a), 0.3f * hf, 0.17f * hf);
    }
}

void dessinerSignes(juce::Graphics& g, juce::Rectangle<float> f)
{
    const float wf = f.getWidth(), hf = f.getHeight();
    g.setFont(juce::Font(0.24f * hf));
    const float y = f.getY() + 0.13f * hf;
    // The sign lies outside ASCII, so it goes through CharPointer_UTF8; the String constructor
    // taking a plain char pointer expects ASCII.
    texteCentre(g, juce::String(juce::CharPointer_UTF8("\xe2\x88\x92")), { f.getX() + 0.1f * wf, y }, 0.3f * hf,
                0.26f * hf);
    texteCentre(g, "+", { f.getX() + 0.88f * wf, y }, 0.3f * hf, 0.26f * hf);
}

void dessinerPourcents(juce::Graphics& g, const GeometrieCadran& geo)
{
    const float hf = geo.fenetre.getHeight();
    const float point = 0.035f * hf;
    g.setFont(juce::Font(0.085f * hf));
    for (int p = 0; p <= 100; p += 10)
    {
        // Percentages are plain amplitudes: 100 falls on the 0 dB mark and 50 near -6 dB. The dot
        // for 0 lies a little to the left of the black arc's end, because the scale starts at
        // amplitude 0.1.
        const float a = angleEchelle(static_cast<float>(p) / 100.0f);
        g.fillEllipse(juce::Rectangle<float>(point, point).withCentre(pointCadran(geo, geo.rayon - 0.11f * hf, a)));
        // Dots come every 10 percent but numbers every 20, set further inside the arc than the
        // dots.
        if (p % 20 == 0)
            texteCentre(g, juce::String(p), pointCadran(geo, geo.rayon - 0.2f * hf, a), 0.3f * hf, 0.1f * hf);
    }
}

void dessinerVu(juce::Graphics& g, juce::Rectangle<float> f)
{
    const float wf = f.getWidth(), hf = f.getHeight();
    g.setFont(juce::Font(0.21f * hf));
    texteCentre(g, "VU", { f.getX() + 0.87f * wf, f.getY() + 0.8f * hf }, 0.2f * wf, 0.24f * hf);
}
} // namespace

void dessinerNomMarque(juce::Graphics& g, juce::Point<float> c, float taille, juce::Colour couleur)
{
    // Where Futura is missing, JUCE would draw nothing on some systems: use the default face.
    static const bool futura = juce::Font::findAllTypefaceNames().contains("Futura");
    // Keeps the height usable as a font size when the caller's scale is tiny, zero or negative.
    // The text box is a multiple of the same value, so it never collapses either.
    const float s = juce::jlimit(0.1f, 10000.0f, taille);
    const juce::Font police = futura ? juce::Font("Futura", "Bold", s) : juce::Font(s, juce::Font::bold);
    g.setFont(police.withExtraKerningFactor(0.32f));
    g.setColour(couleur);
    // The box is 12 letter heights wide to leave room for the widened spacing, and is centred on
    // the given point.
    g.drawText("ORVELLE", juce::Rectangle<float>(c.x - 6.0f * s, c.y - 0.8f * s, 12.0f * s, 1.6f * s),
               juce::Justification::centred, false);
}

void dessinerCadran(juce::Graphics& g, juce::Rectangle<float> cadran, int graine)
{
    const auto geo = geometrieCadran(cadran);
    const auto& f = geo.fenetre;
    // One generator runs through the bezel's wear and then the paper's spots. An extra draw in the
    // first function shifts everything random in the second.
    Alea alea(static_cast<std::uint64_t>(graine));

    // Painted from back to front. These four calls come before the clip because they cover the
    // bezel and the area around it.
    dessinerOmbre(g, geo.exterieur);
    dessinerLunette(g, geo.exterieur);
    dessinerUsureLunette(g, geo.exterieur, alea);
    dessinerCadreFenetre(g, geo);

    juce::Graphics::ScopedSaveState etat(g);
    // Everything from here on belongs to the paper, and glows, arcs and labels may run past its
    // edge. The clip lasts until the saved state is restored at the end of the function.
    g.reduceClipRegion(f.toNearestInt());
    dessinerPapier(g, f);
    dessinerLueurs(g, f);
    dessinerTachesPapier(g, f, alea);
    dessinerArcs(g, geo);
    dessinerGraduations(g, geo);
    dessinerSignes(g, f);
    dessinerPourcents(g, geo);
    dessinerVu(g, f);
    dessinerNomMarque(g, { f.getX() + 0.3f * f.getWidth(), f.getY() + 0.864f * f.getHeight() }, 0.095f * f.getHeight(),
                      juce::Colour(0xBF221A10));
}

namespace
{
// Shared by the drawing and by zoneAiguille, so the repainted area follows when the shadow is
// moved.
const juce::Point<float> decalageOmbre { 2.2f, 1.4f };

// The needle's outline: a thin quadrilateral along its angle, wider at the pivot's side.
std::array<juce::Point<float>, 4> coinsAiguille(const GeometrieCadran& geo, float reductionDb)
{
    const float hf = geo.fenetre.getHeight();
    const float theta = angleAiguille(reductionDb);
    // Perpendicular to the needle, whose direction is (sin, -cos); the corners are pushed out
    // along it. The half-widths below are fixed, not scaled with the meter.
    const juce::Point<float> normale(std::cos(theta), std::sin(theta));
    // The needle floats around the arc instead of reaching the pivot. Upright, it runs from 82% of
    // the window's height (0.42 + 0.4) up to 25% (0.42 - 0.17).
    const auto a = pointCadran(geo, geo.rayon - 0.4f * hf, theta);
    const auto b = pointCadran(geo, geo.rayon + 0.17f * hf, theta);
    // The corners go round the outline in turn; swapping two of them would make the quadrilateral
    // cross itself.
    return { { { a.x + 0.55f * normale.x, a.y + 0.55f * normale.y },
               { b.x + 0.22f * normale.x, b.y + 0.22f * normale.y },
               { b.x - 0.22f * normale.x, b.y - 0.22f * normale.y },
               { a.x - 0.55f * normale.x, a.y - 0.55f * normale.y } } };
}
} // namespace

void dessinerAiguille(juce::Graphics& g, juce::Rectangle<float> cadran, float reductionDb)
{
    const auto geo = geometrieCadran(cadran);
    juce::Graphics::ScopedSaveState etat(g);
    // The same rounded window bounds the result of zoneAiguille. Keep both in step, or the needle
    // could change pixels outside the area reported.
    g.reduceClipRegion(geo.fenetre.toNearestInt());

    const auto c = coinsAiguille(geo, reductionDb);
    const auto quadrilatere = [&c](juce::Point<float> d) {
        juce::Path p;
        p.addQuadrilateral(c[0].x + d.x, c[0].y + d.y, c[1].x + d.x, c[1].y + d.y, c[2].x + d.x, c[2].y + d.y,
                           c[3].x + d.x, c[3].y + d.y);
        return p;
    };
    // The shadow's offset is added to its corners, not passed as a transform:
    // composed with the repainted area's origin, it would round differently
    // from one repaint to the next and change a pixel's antialiasing.
    g.setColour(juce::Colour(static_cast<juce::uint8>(0), 0, 0, static_cast<juce::uint8>(43)));
    // The shadow goes first so that the needle covers it where the two overlap.
    g.fillPath(quadrilatere(decalageOmbre));
    g.setColour(juce::Colour(0xFF120E0A));
    g.fillPath(quadrilatere({}));
}

juce::Rectangle<int> zoneAiguille(juce::Rectangle<float> cadran, float reductionDb)
{
    // A pixel for antialiasing and one for rounding to the display's pixels at any scale.
    constexpr float marge = 2.0f;
    const auto geo = geometrieCadran(cadran);
    const auto c = coinsAiguille(geo, reductionDb);
    const auto trace = juce::Rectangle<float>::findAreaContainingPoints(c.data(), static_cast<int>(c.size()));
    // Covers one needle position. A caller moving the needle needs this area for the old reduction
    // as well as for the new one, otherwise the old needle stays on screen.
    return trace.getUnion(trace + decalageOmbre)
        .expanded(marge)
        .getSmallestIntegerContainer()
        .getIntersection(geo.fenetre.toNearestInt());
}

//==============================================================================
namespace
{
void dessinerOmbresInterieures(juce::Graphics& g, const GeometrieCadran& geo)
{
    const auto& f = geo.fenetre;
    const auto& o = geo.ouverture;
    const float wf = f.getWidth(), hf = f.getHeight();

    // The rectangle ends exactly where the gradient reaches zero, 0.2 window heights down, so the
    // shadow has no visible lower border. The two sides work alike over 5% of the width, and the
    // bottom is left to dessinerLevre.
    g.setGradientFill(juce::ColourGradient::vertical(avecAlpha(noir, 0.55), f.getY() - 1.0f, avecAlpha(noir, 0.0),
                                                     f.getY() + 0.2f * hf));
    g.fillRect(o.getX(), o.getY(), o.getWidth(), f.getY() - o.getY() + 0.2f * hf);

    g.setGradientFill(juce::ColourGradient::horizontal(avecAlpha(noir, 0.38), f.getX() - 1.0f, avecAlpha(noir, 0.0),
                                                       f.getX() + 0.05f * wf));
    g.fillRect(o.getX(), o.getY(), f.getX() - o.getX() + 0.05f * wf, o.getHeight());

    const float debutDroit = f.getX() + 0.95f * wf;
    g.setGradientFill(juce::ColourGradient::horizontal(avecAlpha(noir, 0.38), f.getRight() + 1.0f, avecAlpha(noir, 0.0),
                                                       debutDroit));
    g.fillRect(debutDroit, o.getY(), o.getRight() - debutDroit, o.getHeight());
}

void dessinerLevre(juce::Graphics& g, const GeometrieCadran& geo)
{
    const auto& f = geo.fenetre;
    const auto& o = geo.ouverture;
    // The lip's top edge is 0.078 window heights above the bottom and the lamps are at 0.084, so
    // the bulbs straddle the edge. They must be drawn after the lip, or it would hide their lower
    // halves.
    const float haut = f.getBottom() - 0.078f * f.getHeight();
    const float bas = f.getBottom() + 1.2f;
    g.setGradientFill(juce::ColourGradient::vertical(avecAlpha(0x2E1708, 0.9), haut, avecAlpha(0x0E0703, 0.95), bas));
    g.fillRect(o.getX(), haut, o.getWidth(), bas - haut);
    g.setColour(avecAlpha(blanc, 0.16));
    g.fillRect(o.getX(), haut, o.getWidth(), 1.0f);
}

void dessinerAmpoules(juce::Graphics& g, juce::Rectangle<float> f)
{
    const float hf = f.getHeight();
    for (const auto l : lampes(f))
    {
        g.setColour(juce::Colour(0x736A4A2A));
        for (const float cote : { -1.4f, 1.4f })
            g.drawLine(l.x + cote, l.y + 1.2f, l.x + cote, l.y + 5.0f, 0.4f);

        // Three layers from wide to narrow: an orange glow, a paler one raised by one unit, then
        // the nearly white body. Reversing them would veil the body. The glows scale with the
        // window, whereas the body is a fixed 10 by 3.8 units.
        juce::ColourGradient lueur(juce::Colour(0xF2FFD48A), l, juce::Colour(0x00FF9A3C), l.translated(0.26f * hf, 0.0f),
                                   true);
        lueur.addColour(0.45, juce::Colour(0x8CFFB75C));
        g.setGradientFill(lueur);
        g.fillEllipse(juce::Rectangle<float>(0.52f * hf, 0.3f * hf).withCentre(l));

        const auto centreAmpoule = l.translated(0.0f, -1.0f);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xE6FFF3D6), centreAmpoule, juce::Colour(0x00FFC878),
                                               centreAmpoule.translated(0.16f * hf, 0.0f), true));
        g.fillEllipse(juce::Rectangle<float>(0.32f * hf, 0.2f * hf).withCentre(centreAmpoule));

        g.setGradientFill(juce::ColourGradient(juce::Colours::white, l.translated(-0.8f, -0.4f), juce::Colour(0xFFFFE0A8),
                                               l.translated(5.2f, 0.0f), true));
        g.fillEllipse(l.x - 5.0f, l.y - 1.9f, 10.0f, 3.8f);
    }
}

void dessinerPoussieres(juce::Graphics& g, juce::Rectangle<float> o, Alea& alea)
{
    const float bx = o.getX(), by = o.getY(), bw = o.getWidth(), bh = o.getHeight();
    constexpr int grains = 60;
    for (int n = 0; n < grains; ++n)
    {
        const float y = by + alea.suivant() * bh;
        const float x = bx + alea.suivant() * bw;
        const float d3 = alea.suivant();
        // Again a product of two draws, giving mostly fine grains between 0.25 and 0.8 in radius.
        const float r = 0.25f + 0.55f * d3 * alea.suivant();
        g.setColour(avecAlpha(0xFFF4DC, 0.1 + 0.22 * alea.suivant()));
        g.fillEllipse(x - r, y - r, 2.0f * r, 2.0f * r);
    }

    constexpr int fibres = 4;
    constexpr int pas = 6;
    g.setColour(juce::Colour(0x24FFF4DC));
    for (int n = 0; n < fibres; ++n)
    {
        juce::Point<float> p;
        p.y = by + alea.suivant() * bh;
        p.x = bx + alea.suivant() * bw;
        float cap = 6.28f * alea.suivant();
        juce::Path fibre;
        fibre.startNewSubPath(p);
        for (int k = 0; k < pas; ++k)
        {
            // The heading turns by at most 0.45 radians per step, so a fibre of six steps of 1.1
            // units bends smoothly rather than zigzagging.
            cap += (alea.suivant() - 0.5f) * 0.9f;
            p += juce::Point<float>(std::cos(cap), std::sin(cap)) * 1.1f;
            fibre.lineTo(p);
        }
        g.strokePath(fibre, juce::PathStrokeType(0.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    constexpr int rayures = 3;
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(26)));
    for (int n = 0; n < rayures; ++n)
    {
        const float y = by + alea.suivant() * bh;
        const float x = bx + alea.suivant() * bw;
        // Within 0.4 radians of horizontal, so these scratches lie roughly flat, unlike those of
        // the bezel.
        const float angle = 0.8f * alea.suivant() - 0.4f;
        const float longueur = 8.0f + 22.0f * alea.suivant();
        g.drawLine(x, y, x + longueur * std::cos(angle), y + longueur * std::sin(angle), 0.4f);
    }
}

void dessinerEmpreinte(juce::Graphics& g, juce::Rectangle<float> f)
{
    const juce::Point<float> centre(f.getX() + 0.8f * f.getWidth(), f.getY() + 0.62f * f.getHeight());
    constexpr int anneaux = 9;
    for (int i = 0; i < anneaux; ++i)
    {
        const float k = static_cast<float>(i);
        // The rings fade outwards, from alpha 0.045 down to 0.021 for the ninth, while their radii
        // grow from 2 by 2.6 to 13.2 by 17. More than fifteen rings would bring the alpha to zero.
        g.setColour(avecAlpha(blanc, 0.045 - 0.003 * i));
        g.drawEllipse(juce::Rectangle<float>(2.0f * (2.0f + 1.4f * k), 2.0f * (2.6f + 1.8f * k)).withCentre(centre), 0.55f);
    }
}

void dessinerEblouissement(juce::Graphics& g, juce::Rectangle<float> o, float wf, float hf)
{
    juce::Path reflet;
    // A slanted sheet of light: 42% of the window's width along the top, 22% along the bottom,
    // fading diagonally to nothing.
    reflet.addQuadrilateral(o.getX(), o.getY(), o.getX() + 0.42f * wf, o.getY(), o.getX() + 0.22f * wf, o.getBottom(),
                            o.getX(), o.getBottom());
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(static_cast<juce::uint8>(31)), o.getX(),
                                           o.getY(), juce::Colours::white.withAlpha(static_cast<juce::uint8>(0)),
                                           o.getX() + 0.3f * wf, o.getY() + 0.4f * hf, false));
    g.fillPath(reflet);
}

void dessinerHalos(juce::Graphics& g, juce::Rectangle<float> f)
{
    const float rayon = 0.36f * f.getHeight();
    for (const auto l : lampes(f))
    {
        g.setGradientFill(juce::ColourGradient(juce::Colour(0x4CFFB050), l, juce::Colour(0x00FFB050),
                                               l.translated(rayon, 0.0f), true));
        g.fillEllipse(juce::Rectangle<float>(2.0f * rayon, 2.0f * rayon).withCentre(l));
    }
}
} // namespace

void dessinerVitre(juce::Graphics& g, juce::Rectangle<float> cadran, int graine)
{
    const auto geo = geometrieCadran(cadran);
    const auto& f = geo.fenetre;
    // Starts afresh from the seed, independently of what dessinerCadran has drawn, so face and
    // glass can be rendered in either order.
    Alea alea(static_cast<std::uint64_t>(graine));
    {
        juce::Graphics::ScopedSaveState etat(g);
        g.reduceClipRegion(geo.ouverture.toNearestInt());
        dessinerOmbresInterieures(g, geo);
        dessinerLevre(g, geo);
        dessinerAmpoules(g, f);
        dessinerPoussieres(g, geo.ouverture, alea);
        dessinerEmpreinte(g, f);
        dessinerEblouissement(g, geo.ouverture, f.getWidth(), f.getHeight());
    }
    // Outside the clipped block on purpose: with a radius of 0.36 window heights around lamps
    // 0.084 above the bottom, the halos spill over the bezel.
    dessinerHalos(g, f);
}
