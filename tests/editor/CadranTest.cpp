/*
 * Checks the needle meter in two ways: its geometry and angles against worked-out numbers, and its
 * drawing against rendered pixels. The drawing tests run the paint functions through rendu into a
 * transparent image, so a pixel's alpha tells whether something was drawn there. They aim at
 * pixels with the same geometry functions that the first tests check, so a geometry failure can
 * also bring down the drawing tests. Points passed to pixelEn are in panel units and assume
 * rendu's default scale of two; for other scales the zone test works in the image's own pixels.
 */
#include "editor/Cadran.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The left meter relative to the panel: with the panel at (16, 56) in the window, it lands at (70,
// 132), where the editor's layout test expects it.
const juce::Rectangle<float> cadranGauche { 54, 76, 190, 97 };

float degres(float radians) { return radians * 180.0f / juce::MathConstants<float>::pi; }

TEST(GeometrieCadran, DefaultLeftMeterMatchesItsWorkedOutShape)
{
    // The window is inset by 4.5 % of the width on each side (190 × 0.045 = 8.55) and by 8.5 % of
    // the height (97 × 0.085 = 8.245). The pivot lies far below the meter, whose bottom edge is at
    // 173, which makes the scale a shallow arc.
    const auto geo = geometrieCadran(cadranGauche);
    EXPECT_NEAR(geo.fenetre.getX(), 62.55f, 1e-3f);
    EXPECT_NEAR(geo.fenetre.getY(), 84.245f, 1e-3f);
    EXPECT_NEAR(geo.fenetre.getWidth(), 172.9f, 1e-3f);
    EXPECT_NEAR(geo.fenetre.getHeight(), 80.51f, 1e-3f);
    EXPECT_NEAR(geo.rayon, 210.938f, 1e-3f);
    EXPECT_NEAR(geo.pivot.x, 145.542f, 1e-3f);
    EXPECT_NEAR(geo.pivot.y, 328.997f, 1e-3f);
    EXPECT_EQ(geo.ouverture, geo.fenetre.expanded(2.5f));
    // Half of the needle's travel in radians, about 19.14°, which matches the angles at the two
    // ends of the scale below.
    EXPECT_NEAR(demiCourse, 0.33405f, 1e-5f);
}

TEST(GeometrieCadran, EmptyRectangleGivesEmptyWindow)
{
    // Negative sides must come out as a window of size zero, never as a negative width or height.
    const auto geo = geometrieCadran({ 10, 10, -5, -5 });
    EXPECT_EQ(geo.fenetre.getWidth(), 0.0f);
    EXPECT_EQ(geo.fenetre.getHeight(), 0.0f);
}

struct Marque
{
    float db;
    float degres;
};

TEST(Echelle, DecibelMarksSitAtTheirAngles)
{
    // Angles grow in proportion to the amplitude, not to the decibels: 0.1 (-20 dB) is the left
    // end and 1.4125 the right end. At 0 dB, (1 - 0.1) / 1.3125 = 0.686 of the 38.28° travel gives
    // 7.11°. The +3 dB mark comes out a hair past the end, as its amplitude is 1.41254.
    const Marque marques[] = { { -20, -19.1395f }, { -10, -12.8332f }, { -6, -7.4389f }, { -3, -1.4088f },
                               { 0, 7.1089f }, { 3, 19.1406f } };
    for (const auto m : marques)
        EXPECT_NEAR(degres(angleEchelle(std::pow(10.0f, m.db / 20.0f))), m.degres, 1e-3f) << m.db;
    EXPECT_NEAR(degres(angleEchelle(1.4125f)), 19.1395f, 1e-3f);
}

struct CasAiguille
{
    const char* nom;
    float reductionDb;
    float degres;
};

TEST(Aiguille, AngleFollowsTheReductionWithinTheScale)
{
    // The reduction is a positive number of decibels and moves the needle left from the 0 mark, so
    // 6 lands on the -6 mark. NaN has its own case because every ordered comparison with it is
    // false, and limits alone may not catch it.
    const CasAiguille cas[] = {
        { "no reduction rests on the 0 mark", 0.0f, 7.1089f },
        { "6 dB on the -6 mark", 6.0f, -7.4389f },
        { "20 dB at the left end", 20.0f, -19.1395f },
        { "more than 20 dB held at the left end", 45.0f, -19.1395f },
        { "infinity held at the left end", std::numeric_limits<float>::infinity(), -19.1395f },
        { "negative rests on 0", -3.0f, 7.1089f },
        { "NaN rests on 0", std::numeric_limits<float>::quiet_NaN(), 7.1089f },
    };
    for (const auto& c : cas)
        EXPECT_NEAR(degres(angleAiguille(c.reductionDb)), c.degres, 1e-3f) << c.nom;
}

// Renders at twice the panel scale unless told, as the editor's images are.
juce::Image rendu(std::function<void(juce::Graphics&)> dessin, float echelle = 2.0f)
{
    juce::Image image(juce::Image::ARGB, 1000, 700, true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(echelle));
    dessin(g);
    return image;
}

juce::Colour pixelEn(const juce::Image& image, juce::Point<float> p)
{
    // The factor must equal rendu's default scale; an image rendered at another scale would be
    // read in the wrong place.
    return image.getPixelAt(juce::roundToInt(2.0f * p.x), juce::roundToInt(2.0f * p.y));
}

TEST(Aiguille, NeedleIsDrawnAlongItsAngleInsideTheWindow)
{
    const auto geo = geometrieCadran(cadranGauche);
    const float hf = geo.fenetre.getHeight();
    for (const float db : { 0.0f, 6.0f, 20.0f })
    {
        SCOPED_TRACE(db);
        const auto image = rendu([&](juce::Graphics& g) { dessinerAiguille(g, cadranGauche, db); });
        const float a = angleAiguille(db);
        // At this radius, about 187 units from the pivot, the 0.05 radian used below is a sideways
        // shift of some 9 units, well clear of the needle.
        const float r = geo.rayon - 0.3f * hf; // where the needle is about 2 pixels wide
        EXPECT_GT(pixelEn(image, pointCadran(geo, r, a)).getAlpha(), 150);
        EXPECT_EQ(pixelEn(image, pointCadran(geo, r, a + 0.05f)).getAlpha(), 0);
        // Clipped at the window: nothing beyond the tip's side of the window.
        EXPECT_EQ(pixelEn(image, pointCadran(geo, geo.rayon - 0.6f * hf, a)).getAlpha(), 0);
    }
}

// The pixels a drawing touched, in the image's pixels.
juce::Rectangle<int> pixelsTouches(const juce::Image& image)
{
    // Stays empty if nothing was drawn. The zone test checks for that first, since an empty area
    // would tell nothing about the zone.
    juce::Rectangle<int> touches;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0)
                touches = touches.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : touches.getUnion({ x, y, 1, 1 });
    return touches;
}

// The tick repaints a needle's zone alone: a pixel of the needle or of its
// shadow outside it would stay on screen, and a zone much larger than the
// needle is painted for nothing.
TEST(Aiguille, ZoneHoldsEveryPixelOfTheNeedleAndLittleElse)
{
    constexpr float margeMax = 3.0f; // the zone's own margin and a pixel of rounding
    for (const float echelle : { 1.0f, 1.5f, 2.0f })
        for (const float db : { 0.0f, 0.5f, 6.0f, 13.7f, 20.0f })
        {
            SCOPED_TRACE(juce::String(echelle) + "x, " + juce::String(db) + " dB");
            const auto touches = pixelsTouches(rendu([&](juce::Graphics& g) { dessinerAiguille(g, cadranGauche, db); }, echelle));
            ASSERT_FALSE(touches.isEmpty());
            // zoneAiguille answers in panel units, so it is scaled up to be compared with the
            // image's pixels. The second check goes back to panel units, which keeps margeMax the
            // same at each scale.
            const auto zone = zoneAiguille(cadranGauche, db).toFloat() * echelle;
            EXPECT_TRUE(zone.contains(touches.toFloat())) << "zone " << zone.toString() << ", needle " << touches.toString();
            EXPECT_TRUE((touches.toFloat() / echelle).expanded(margeMax).contains(zone / echelle))
                << "zone " << zone.toString() << ", needle " << touches.toString();
        }
}

TEST(Cadran, FaceShowsAmberPaperAndInkedScale)
{
    const auto geo = geometrieCadran(cadranGauche);
    const auto image = rendu([&](juce::Graphics& g) { dessinerCadran(g, cadranGauche, 11); });
    // A bare spot of paper, right of the scale's end and below its labels.
    const auto papier = pixelEn(image, { geo.fenetre.getX() + 0.7f * geo.fenetre.getWidth(),
                                         geo.fenetre.getY() + 0.72f * geo.fenetre.getHeight() });
    // Amber means strong red, fairly strong green and weaker blue; a white or grey paper would
    // fail on blue.
    EXPECT_GT(papier.getRed(), 220);
    EXPECT_GT(papier.getGreen(), 140);
    EXPECT_LT(papier.getBlue(), 140);

    // Amplitude 1 is the 0 dB mark. The point lies 5 % of the window's height, about 4 units,
    // outside the arc, where the mark's ink has to be dark.
    const auto zero = pointCadran(geo, geo.rayon + 0.05f * geo.fenetre.getHeight(), angleEchelle(1.0f));
    EXPECT_LT(pixelEn(image, zero).getBrightness(), 0.4f);
    // The bezel is dark and opaque.
    const auto lunette = pixelEn(image, { cadranGauche.getX() + 2.0f, cadranGauche.getCentreY() });
    EXPECT_EQ(lunette.getAlpha(), 255);
    EXPECT_LT(lunette.getBrightness(), 0.25f);
}

TEST(Cadran, DecorationsDependOnlyOnTheSeed)
{
    const auto dessin = [](int graine) {
        return rendu([=](juce::Graphics& g) {
            dessinerCadran(g, cadranGauche, graine);
            dessinerVitre(g, cadranGauche, graine);
        });
    };
    // Two drawings share a seed and the third has another. Equality of the first two rules out any
    // dependence on earlier drawings, and the difference of the third shows that the seed is
    // really used.
    const auto a = dessin(11), b = dessin(11), c = dessin(23);
    const auto egales = [](const juce::Image& x, const juce::Image& y) {
        for (int j = 0; j < x.getHeight(); ++j)
            for (int i = 0; i < x.getWidth(); ++i)
                if (x.getPixelAt(i, j) != y.getPixelAt(i, j))
                    return false;
        return true;
    };
    EXPECT_TRUE(egales(a, b));
    EXPECT_FALSE(egales(a, c));
}
} // namespace

