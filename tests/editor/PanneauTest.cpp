// The faceplate and the meters as the open window shows them.
#include "editor/QuilloraEditor.h"
#include "plugin/QuilloraProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Editors are locals of each test body, so they are destroyed before the fixture and the processor
// they were created from.
class Panneau : public testing::Test
{
protected:
    QuilloraProcessor processeur;

    std::unique_ptr<QuilloraEditor> ouvrir()
    {
        // The caller owns the editor. Calling createEditor directly gives a new one each time, so
        // a test can hold two on one processor.
        return std::unique_ptr<QuilloraEditor>(dynamic_cast<QuilloraEditor*>(processeur.createEditor()));
    }

    static juce::Image rendu(QuilloraEditor& editeur)
    {
        // At scale 1 an image pixel has the same coordinates as the window point it shows, which
        // the pixel positions in the tests rely on.
        return editeur.createComponentSnapshot(editeur.getLocalBounds(), true, 1.0f);
    }

    static bool memesImages(const juce::Image& a, const juce::Image& b)
    {
        // The loop below takes its size from the first image alone, so both must have the same
        // bounds.
        if (a.getBounds() != b.getBounds())
            return false;
        const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
        // Only the bytes of the visible pixels count; padding at the end of a row may differ
        // between equal images.
        for (int y = 0; y < da.height; ++y)
            if (std::memcmp(da.getLinePointer(y), db.getLinePointer(y), static_cast<size_t>(da.width * da.pixelStride)) != 0)
                return false;
        return true;
    }
};

TEST_F(Panneau, TwoOpeningsGiveBitIdenticalFaceplateAndGlass)
{
    const auto premier = ouvrir();
    const auto second = ouvrir();
    // Both images are compared whole, and the facade must be 1896 by 698 pixels first.
    ASSERT_EQ(premier->imageFacade.getWidth(), 2 * 948);
    ASSERT_EQ(premier->imageFacade.getHeight(), 2 * 349);
    EXPECT_TRUE(memesImages(premier->imageFacade, second->imageFacade));
    EXPECT_TRUE(memesImages(premier->imageVitre, second->imageVitre));
}

TEST_F(Panneau, WindowShowsItsPartsAtTheirPlaces)
{
    const auto editeur = ouvrir();
    // The colours expected below are those of the dark theme, so it is applied before the
    // rendering.
    editeur->appliquerTheme(true);
    const auto image = rendu(*editeur);
    // Positions below are relative to this corner: the left meter's paper is read at (16 + 149 +
    // 40, 56 + 124 + 20) = (205, 200).
    const juce::Point<int> panneau(16, 56);

    EXPECT_LT(image.getPixelAt(4, 4).getBrightness(), 0.1f) << "dark window background";

    // The brightest pixel of the printed title is cream.
    juce::Colour titre;
    // The default colour has zero brightness, so any lit pixel replaces it.
    for (int y = panneau.y + 16; y < panneau.y + 38; ++y)
        for (int x = panneau.x + 56; x < panneau.x + 150; ++x)
            if (image.getPixelAt(x, y).getBrightness() > titre.getBrightness())
                titre = image.getPixelAt(x, y);
    EXPECT_GT(titre.getRed(), 190);
    EXPECT_GT(titre.getRed(), titre.getBlue());
    EXPECT_NEAR(titre.getRed(), titre.getGreen(), 25);

    // Amber paper of both meters, away from the printed scale.
    for (const int cx : { 149, 349 })
    {
        const auto papier = image.getPixelAt(panneau.x + cx + 40, panneau.y + 124 + 20);
        EXPECT_GT(papier.getRed(), 200) << cx;
        EXPECT_GT(papier.getRed(), papier.getBlue() + 80) << cx;
    }

    // Knob bodies: a dark centre disc inside a ring lit from the upper left.
    for (const auto c : { juce::Point<int>(149, 284), { 538, 116 }, { 686, 284 } })
    {
        const auto centre = panneau + c;
        EXPECT_LT(image.getPixelAt(centre.x, centre.y).getBrightness(), 0.25f) << c.toString();
        // 17 pixels left and up is about 24 from the centre along the diagonal, where the ring
        // catches the light.
        EXPECT_GT(image.getPixelAt(centre.x - 17, centre.y - 17).getBrightness(), 0.6f) << c.toString();
    }

    // The red Auto button around (834, 284).
    const auto bouton = image.getPixelAt(panneau.x + 834 - 60, panneau.y + 284);
    EXPECT_GT(bouton.getRed(), 2 * bouton.getGreen()) << bouton.toString();
}

// Pixels of the meters that change when the needle moves from rest to `reductionDb`.
juce::Rectangle<int> traceAiguille(QuilloraEditor& editeur, float reductionDb, juce::Rectangle<int> cadran)
{
    // Snapshots paint at once, so each shows the value just set. The needle stays at reductionDb
    // afterwards; the next call puts it back to rest first.
    editeur.aiguilleDb = 0.0f;
    const auto repos = editeur.createComponentSnapshot(cadran, true, 1.0f);
    editeur.aiguilleDb = reductionDb;
    const auto deplacee = editeur.createComponentSnapshot(cadran, true, 1.0f);
    juce::Rectangle<int> change;
    for (int y = 0; y < cadran.getHeight(); ++y)
        for (int x = 0; x < cadran.getWidth(); ++x)
        {
            const auto a = repos.getPixelAt(x, y), b = deplacee.getPixelAt(x, y);
            // Small brightness differences are ignored. Changes at (10, 5) and (14, 9) give a box
            // at (10, 5), 5 wide and 5 high.
            if (std::abs(a.getBrightness() - b.getBrightness()) > 0.1f)
                change = change.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : change.getUnion({ x, y, 1, 1 });
        }
    // Coordinates are relative to the dial, which lets the two meters be compared directly.
    return change;
}

TEST_F(Panneau, BothMetersShowTheSameReduction)
{
    const auto editeur = ouvrir();
    for (const float db : { 3.0f, 12.0f })
    {
        const auto gauche = traceAiguille(*editeur, db, editeur->zoneCadranGauche);
        const auto droite = traceAiguille(*editeur, db, editeur->zoneCadranDroit);
        // Two needles that never moved would give equal empty boxes, so an empty one fails here.
        EXPECT_FALSE(gauche.isEmpty()) << db;
        EXPECT_EQ(gauche, droite) << db;
    }
}
} // namespace
