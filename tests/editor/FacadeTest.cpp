/*
 * Checks the drawn faceplate from the random generator up to finished images. Expected values come
 * from fixed numbers, or from a second generator given the same seed and advanced draw by draw, so
 * the order in which the drawing code consumes random numbers is part of what is tested. Noise
 * grids, wear data and the ageing pass build on those draws, and the whole-plate tests then
 * compare renderings pixel by pixel. Images hold two pixels per panel unit, so the 948 × 349 panel
 * gives 1896 × 698 pixels.
 */
#include "editor/Facade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr float largeur = 948.0f;
constexpr float hauteur = 349.0f;
constexpr float deuxPi = 6.283185307179586f;

// Knob centres in the order of the faceplate's random draws.
const std::array<juce::Point<float>, 7> centres { { { 149, 284 }, { 349, 284 }, { 538, 116 }, { 686, 116 },
                                                   { 834, 116 }, { 538, 284 }, { 686, 284 } } };

// Compares row by row, so padding at the end of a line never counts. The zone must lie inside both
// images and both must share a pixel format, because the byte count uses the stride of `a` alone.
bool memesPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> zone)
{
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    for (int y = zone.getY(); y < zone.getBottom(); ++y)
        if (std::memcmp(da.getPixelPointer(zone.getX(), y), db.getPixelPointer(zone.getX(), y),
                        static_cast<size_t>(zone.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}

bool memesImages(const juce::Image& a, const juce::Image& b)
{
    // The bounds are compared first: the short circuit keeps memesPixels from reading past a
    // smaller second image.
    return a.getBounds() == b.getBounds() && memesPixels(a, b, a.getBounds());
}

// Panel units to pixels of a 2× image, the rectangle shrunk to whole pixels inside.
juce::Rectangle<int> enPixels(juce::Rectangle<float> zone) { return (zone * 2.0f).getSmallestIntegerContainer().reduced(1); }

PlanFacade planParDefaut()
{
    PlanFacade plan;
    plan.largeur = largeur;
    plan.hauteur = hauteur;
    plan.fond = imageFond();
    plan.centres = centres;
    plan.cadranGauche = { 54, 76, 190, 97 };
    plan.cadranDroit = { 254, 76, 190, 97 };
    return plan;
}

//==============================================================================
struct TiragesAttendus
{
    std::uint64_t graine;
    std::array<std::uint32_t, 4> bruts;
    std::array<float, 4> valeurs;
    // Not the top bit of the raw draw: 0.569 and 0.5635 give false, while 0.7726 and 0.8548 give
    // true.
    std::array<bool, 4> bits;
};

// Worked out with exact integer arithmetic, outside the program.
const TiragesAttendus tirages[] = {
    { 7,
      { 2693242u, 505774798u, 3671424921u, 2443752955u },
      { 0.0006270692683756351f, 0.11775986850261688f, 0.8548202514648438f, 0.5689805746078491f },
      { false, false, true, false } },
    { 12,
      { 4616986u, 3318286510u, 30486735u, 2420247001u },
      { 0.001074975822120905f, 0.7725988030433655f, 0.007098246365785599f, 0.5635076761245728f },
      { false, true, false, false } },
};

TEST(Alea, DrawsMatchValuesWorkedOutByHand)
{
    for (const auto& t : tirages)
    {
        SCOPED_TRACE(t.graine);
        // Each call advances its generator, so the three kinds of draw need one generator each to
        // be compared at the same step.
        Alea valeurs(t.graine), bruts(t.graine), bits(t.graine);
        for (size_t k = 0; k < 4; ++k)
        {
            EXPECT_EQ(valeurs.suivant(), t.valeurs[k]);
            EXPECT_EQ(bruts.brut(), t.bruts[k]);
            EXPECT_EQ(bits.bit(), t.bits[k]);
        }
    }
}

// Both raw values would round to 1.0f when divided by 2^32. 0xFFFFFF80 is the smallest that does:
// it lies halfway between two floats and the tie goes to the even one, which is 1. The expected
// cap is 1 - 2^-23.
TEST(Alea, DrawsAreCappedJustBelowOne)
{
    // Seeds whose next state has upper 32 bits 0xFFFFFFFF and 0xFFFFFF80.
    for (const std::uint64_t graine : { 142368275371844ull, 136143413062313ull })
        EXPECT_EQ(Alea(graine).suivant(), 0.99999988f);
}

TEST(Alea, SeedIsTakenModulo2To48)
{
    // The two seeds differ only in bit 48, the first one the generator must drop.
    Alea court(7), long_(7 + (std::uint64_t { 1 } << 48));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(court.brut(), long_.brut());
}

//==============================================================================
TEST(Grille, InterpolatesSmoothlyBetweenCornerValues)
{
    // 20 × 12 with cells of 4: 8 columns and 6 rows of values.
    constexpr int colonnes = 8, lignes = 6;
    // The grid stores three more values than whole cells in each direction: 20 / 4 + 3 = 8 columns
    // and 12 / 4 + 3 = 6 rows.
    const Grille grille(20.0f, 12.0f, 4.0f, 5);
    Alea alea(5);
    // The grid must draw its values row by row from its seed. With 8 columns, en(1, 2) is the draw
    // at index 17.
    std::vector<float> v(colonnes * lignes);
    for (auto& x : v)
        x = alea.suivant();
    const auto en = [&](int i, int j) { return v[static_cast<size_t>(j * colonnes + i)]; };

    // The last cells start at x = 24 and y = 16, past the 20 × 12 area, so the extra columns and
    // rows are checked too.
    for (int j = 0; j + 1 < lignes; ++j)
        for (int i = 0; i + 1 < colonnes; ++i)
        {
            const auto x = static_cast<float>(4 * i), y = static_cast<float>(4 * j);
            EXPECT_EQ(grille.valeurEn(x, y), en(i, j)) << i << ", " << j;
            // Halfway through a cell the smoothstep weight is exactly 0.5, so the four corners
            // count equally.
            const float milieu = (en(i, j) + en(i + 1, j) + en(i, j + 1) + en(i + 1, j + 1)) / 4.0f;
            EXPECT_NEAR(grille.valeurEn(x + 2.0f, y + 2.0f), milieu, 1e-6f) << i << ", " << j;
        }

    // Outside the grid the edge values hold.
    EXPECT_EQ(grille.valeurEn(-10.0f, -10.0f), en(0, 0));
    EXPECT_EQ(grille.valeurEn(1000.0f, 1000.0f), en(colonnes - 1, lignes - 1));
    // A quarter of a cell in, the smoothstep weight is 0.15625.
    EXPECT_NEAR(grille.valeurEn(1.0f, 0.0f), en(0, 0) + (en(1, 0) - en(0, 0)) * 0.15625f, 1e-6f);
}

TEST(Bruit, MixesThreeOctavesWithTheirOwnSeeds)
{
    const Bruit bruit(largeur, hauteur, 21);
    // The seeds follow on from the one given (21, 22, 23). The weights 0.5, 0.3 and 0.2 add up to
    // 1, which keeps the mix within the range of the grid values.
    const Grille a(largeur, hauteur, 61.0f, 21), b(largeur, hauteur, 20.4f, 22), c(largeur, hauteur, 6.1f, 23);
    // These are pixel centres in panel units: (0 + 0.5) / 2 = 0.25 for the first pixel, and 947.75
    // and 348.75 for the last column and row.
    for (const auto p : { juce::Point<float>(0.25f, 0.25f), { 100.75f, 33.25f }, { 947.75f, 348.75f } })
        EXPECT_NEAR(bruit.valeurEn(p.x, p.y), 0.5f * a.valeurEn(p.x, p.y) + 0.3f * b.valeurEn(p.x, p.y)
                                                  + 0.2f * c.valeurEn(p.x, p.y),
                    1e-6f);
}

//==============================================================================
TEST(Usure, DrawsFollowTheDocumentedOrder)
{
    Usure usure(largeur, hauteur, centres);

    Alea grain(12);
    // One value per pixel row of the image: 2 × 349 = 698. They come from a generator of their
    // own, seeded with 12, so they take nothing from the sequence checked below.
    ASSERT_EQ(usure.grain.size(), 698u);
    for (const float g : usure.grain)
        EXPECT_EQ(g, grain.suivant());

    Alea reference(7);
    EXPECT_EQ(usure.angles[0], reference.suivant() * deuxPi);
    // The seven knob angles come first. The other six are skipped, which makes the first wear
    // spot's centre draws 8 and 9.
    for (size_t k = 1; k < 7; ++k)
        reference.suivant();
    const float x = reference.suivant(), y = reference.suivant();
    // Draws lie in 0 to 1, so centres fall between 44 and 924 across, and between 14 and 335 down.
    EXPECT_EQ(usure.taches[0].cx, x * 880.0f + 44.0f);
    EXPECT_EQ(usure.taches[0].cy, y * (hauteur - 28.0f) + 14.0f);
}

TEST(Usure, ScratchesStartAfter259DrawsOfTheGenerator)
{
    Usure usure(largeur, hauteur, centres);
    juce::Image image(juce::Image::ARGB, 1896, 698, true);
    juce::Graphics g(image);
    // Called for its draws, not its picture: it advances usure.alea beyond what the constructor
    // used. Adding or removing a draw in either place would shift everything drawn afterwards.
    dessinerVisFacade(g, largeur, hauteur, usure.alea);

    Alea reference(7);
    for (int k = 0; k < 259; ++k)
        reference.suivant();
    // Compares the 260th draw, the first one left for the scratches.
    EXPECT_EQ(usure.alea.brut(), reference.brut());
}

//==============================================================================
class Patine : public testing::Test
{
protected:
    // A plate of one grey and a print layer of one cream, fully inked.
    static juce::Image uni(juce::Colour c)
    {
        juce::Image image(juce::Image::ARGB, 1896, 698, true);
        image.clear(image.getBounds(), c);
        return image;
    }
    // Built anew for each test, so draws taken in one test cannot shift another.
    Usure usure { largeur, hauteur, centres };
};

TEST_F(Patine, FastPassEqualsPlainPassBitForBit)
{
    // A real plate and a print layer with every alpha, over knobs, screws and edges.
    auto plaque = rendreFacade(planParDefaut(), Vieillissement::aucun);
    juce::Image calque(juce::Image::ARGB, 1896, 698, true);
    {
        juce::Graphics g(calque);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0x00ECE6DA), 0, 0, juce::Colour(0xFFECE6DA), 1896, 698, false));
        g.fillRect(calque.getBounds());
    }
    // juce::Image shares its pixels when copied by assignment. vieillir works in place, so each
    // pass needs a deep copy and `plaque` stays as the unworn reference.
    auto simple = plaque.createCopy();
    auto rapide = plaque.createCopy();
    vieillir(simple, calque, usure, Vieillissement::simple);
    vieillir(rapide, calque, usure, Vieillissement::parallele);
    EXPECT_TRUE(memesImages(simple, rapide));
    // Without this, two passes that both did nothing would count as equal.
    EXPECT_FALSE(memesImages(simple, plaque));
}

TEST_F(Patine, PrintIsWornWhereNoiseAIsHigh)
{
    constexpr float plaqueGris = 50.0f, encreGris = 200.0f;
    auto plaque = uni(juce::Colour::greyLevel(plaqueGris / 255.0f));
    const auto calque = uni(juce::Colour::greyLevel(encreGris / 255.0f));
    vieillir(plaque, calque, usure, Vieillissement::simple);

    // Far from the knobs, screws, edges and wear spots only the ink's wear and the tint act.
    const auto libre = [&](float x, float y) {
        // Leaves out a disc around each knob, the bounding box of each wear spot and a 60-unit
        // border, where other effects would blur the comparison.
        for (const auto c : centres)
            if (c.getDistanceFrom({ x, y }) < 45.0f)
                return false;
        for (const auto& t : usure.taches)
            if (std::abs(x - t.cx) < t.rx + 1.0f && std::abs(y - t.cy) < t.ry + 1.0f)
                return false;
        return x > 60.0f && x < largeur - 60.0f && y > 60.0f && y < hauteur - 60.0f;
    };
    juce::Point<int> plusUse, moinsUse;
    // Starting values outside the noise's range, so the first free pixel sets both extremes.
    float aMax = -1.0f, aMin = 2.0f;
    for (int j = 0; j < 698; j += 3)
        for (int i = 0; i < 1896; i += 3)
        {
            const float x = (static_cast<float>(i) + 0.5f) / 2.0f, y = (static_cast<float>(j) + 0.5f) / 2.0f;
            if (!libre(x, y))
                continue;
            const float a = usure.bruitA.valeurEn(x, y);
            if (a > aMax)
                aMax = a, plusUse = { i, j };
            if (a < aMin)
                aMin = a, moinsUse = { i, j };
        }
    // Makes sure the samples span the wear curve: the lowest noise is below the 0.45 threshold,
    // where ink is intact, and the highest is well above it.
    ASSERT_GT(aMax, 0.6f);
    ASSERT_LT(aMin, 0.45f);

    const auto attendu = [&](float a) {
        // At a = 0.45 or less p is 1 and the result is 200 × 0.97 = 194. At a = 0.6, p is 0.8185
        // and the result about 167.6, which is why a gap of 20 can be demanded below. Wear is
        // greatest from about a = 0.905, where p stops at 0.45.
        const float p = 1.0f - 0.55f * juce::jlimit(0.0f, 1.0f, (a - 0.45f) * 2.2f);
        return (encreGris * p + plaqueGris * (1.0f - p)) * 0.97f;
    };
    const auto rouge = [&](juce::Point<int> p) { return static_cast<float>(plaque.getPixelAt(p.x, p.y).getRed()); };
    EXPECT_NEAR(rouge(moinsUse), attendu(aMin), 1.0f);
    EXPECT_NEAR(rouge(plusUse), attendu(aMax), 1.0f);
    EXPECT_LT(rouge(plusUse), rouge(moinsUse) - 20.0f);
}

//==============================================================================
TEST(Facade, BackgroundPictureIsEmbedded)
{
    const auto fond = imageFond();
    ASSERT_TRUE(fond.isValid());
    EXPECT_EQ(fond.getWidth(), 1896);
    EXPECT_EQ(fond.getHeight(), 836);
}

TEST(Facade, RenderingIsDeterministic)
{
    const auto plan = planParDefaut();
    // Two renderings from one plan: random state carried over from the first would show up in the
    // second.
    EXPECT_TRUE(memesImages(rendreFacade(plan), rendreFacade(plan)));
    EXPECT_TRUE(memesImages(rendreVitre(plan), rendreVitre(plan)));
}

TEST(Facade, BadgeAndMeterFacesAreNeverWorn)
{
    const auto plan = planParDefaut();
    const auto usee = rendreFacade(plan);
    const auto neuve = rendreFacade(plan, Vieillissement::aucun);
    // Inside their rounded corners the badge and the bezels are opaque.
    for (const auto zone : { juce::Rectangle<float>(840, 19, 18, 18), plan.cadranGauche, plan.cadranDroit })
    {
        SCOPED_TRACE(zone.toString());
        // The 2.5-unit inset skips the rounded corners. For the badge it leaves 13 units from
        // (842.5, 21.5), which enPixels turns into 24 × 24 pixels from (1686, 44).
        EXPECT_TRUE(memesPixels(usee, neuve, enPixels(zone.reduced(2.5f))));
    }
    // The counterpart: the plate's corner must differ, or the equalities above would prove
    // nothing.
    EXPECT_FALSE(memesPixels(usee, neuve, enPixels({ 0, 0, 40, 40 })));
}

TEST(Facade, UndecodableBackgroundIsLeftOut)
{
    auto plan = planParDefaut();
    const char pasUneImage[] = "not a picture";
    plan.fond = juce::ImageCache::getFromMemory(pasUneImage, static_cast<int>(sizeof(pasUneImage)));
    ASSERT_FALSE(plan.fond.isValid());

    const auto sansFond = rendreFacade(plan);
    const auto avecFond = rendreFacade(planParDefaut());
    // Has to hold before memesPixels runs below, since that function does not check sizes.
    ASSERT_EQ(sansFond.getBounds(), avecFond.getBounds());
    // The plate is the cleared image under a faint sheen, the rest drawn as usual.
    const auto p = sansFond.getPixelAt(2 * 470, 2 * 240);
    EXPECT_EQ(p.getAlpha(), 255);
    // An average of at most 26 per channel, so the plate is nearly black without its picture.
    EXPECT_LE(p.getRed() + p.getGreen() + p.getBlue(), 3 * 26);
    EXPECT_TRUE(memesPixels(sansFond, avecFond, enPixels(plan.cadranGauche.reduced(2.5f))));
}

TEST(Facade, AnyPanelSizeRendersBoundedImagesWithoutThrowing)
{
    // The sizes a host's layout can hand down: nothing, a 1 × 1 socket minus the margins,
    // odd slivers, and sizes far past what could be allocated.
    struct Cas
    {
        float largeur, hauteur;
        int largeurImage, hauteurImage;
    };
    const float nan = std::nanf("");
    // Each side is doubled, rounded and held between 1 and 4096 separately: 9.4 gives 18.8, then
    // 19, and 1e9 × 20 gives 4096 × 40. Negative sizes and NaN end at 1.
    const Cas cas[] = {
        { 0, 0, 1, 1 },         { -31, -11, 1, 1 },     { 0.2f, 0.3f, 1, 1 },       { 13, 5, 26, 10 },
        { 25.5f, 9.4f, 51, 19 }, { nan, nan, 1, 1 },    { 1e9f, 20, 4096, 40 },     { 30, 3e8f, 60, 4096 },
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE(juce::String(c.largeur) + " x " + juce::String(c.hauteur));
        // Only the size changes. Knobs and meters keep their usual places, so on the small plates
        // they lie outside the image and must still draw without throwing.
        auto plan = planParDefaut();
        plan.largeur = c.largeur;
        plan.hauteur = c.hauteur;
        juce::Image facade, vitre;
        ASSERT_NO_THROW(facade = rendreFacade(plan));
        ASSERT_NO_THROW(vitre = rendreVitre(plan));
        EXPECT_EQ(facade.getBounds(), juce::Rectangle<int>(c.largeurImage, c.hauteurImage));
        EXPECT_EQ(vitre.getBounds(), facade.getBounds());
    }
}

//==============================================================================
TEST(Logo, DrawsInsideTheRectangleItReturns)
{
    juce::Image image(juce::Image::ARGB, 200, 60, true);
    juce::Rectangle<float> couvert;
    {
        juce::Graphics g(image);
        couvert = dessinerLogo(g, { 16.0f, 30.0f }, 15.0f, juce::Colours::white, 1.0f);
    }
    EXPECT_FLOAT_EQ(couvert.getX(), 16.0f);
    // The rectangle is 22.5 high, 1.5 times the size of 15, and centred on y = 30: 30 - 11.25 =
    // 18.75. Its left edge is the given x.
    EXPECT_FLOAT_EQ(couvert.getY(), 18.75f);
    EXPECT_FLOAT_EQ(couvert.getWidth(), 142.76375f);
    EXPECT_FLOAT_EQ(couvert.getBottom(), 41.25f);

    juce::Rectangle<int> encre;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0)
                encre = encre.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : encre.getUnion({ x, y, 1, 1 });
    // One pixel of slack covers antialiased edges.
    EXPECT_TRUE(couvert.expanded(1.0f).contains(encre.toFloat())) << encre.toString();
    // Gauge on the left, wordmark reaching almost to the right end.
    EXPECT_LT(encre.getX(), 20);
    EXPECT_GT(encre.getRight(), 150);
}

TEST(Insigne, ShowsAWhiteMonogramOnADarkFace)
{
    juce::Image image(juce::Image::ARGB, 64, 64, true);
    {
        juce::Graphics g(image);
        // Drawn at 64 × 64 so that single pixels fall well inside each part of the badge.
        dessinerInsigne(g, { 0, 0, 64, 64 }, 0.0f);
    }
    // The body's light top edge, the dark face, the ring's lowest point and its open middle.
    EXPECT_GT(image.getPixelAt(32, 1).getBrightness(), 0.7f);
    EXPECT_LT(image.getPixelAt(6, 50).getBrightness(), 0.1f);
    EXPECT_GT(image.getPixelAt(32, 46).getBrightness(), 0.9f);
    EXPECT_LT(image.getPixelAt(32, 32).getBrightness(), 0.1f);
}

TEST(Vis, SlotIsDarkOnALightHead)
{
    juce::Image image(juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g(image);
        dessinerVis(g, { 20.0f, 20.0f }, 13.0f);
    }
    EXPECT_LT(image.getPixelAt(20, 20).getBrightness(), 0.35f);
    // This point is about 9 pixels from the centre, on the head beside the slot. The corner pixel
    // below is about 25 away and must stay fully transparent.
    EXPECT_GT(image.getPixelAt(14, 12).getBrightness(), 0.6f);
    EXPECT_EQ(image.getPixelAt(2, 2).getAlpha(), 0);
}
} // namespace
