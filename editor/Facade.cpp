/*
 * Renders the plugin's panel as images at two pixels per panel unit, and holds the random
 * generator, noise and small ornaments this needs. The background plate and the printed lettering
 * are drawn on separate images; the aging pass then merges them pixel by pixel, so print can wear
 * off and bare metal show through. Screws, scratches and meters are added after that, and the
 * meters' glass goes on an image of its own. Usure carries the noise grids, the wear positions and
 * one generator that its constructor starts and the later ornaments continue, so the order of
 * those calls decides what the picture looks like.
 */
#include "editor/Facade.h"

#include "editor/Bouton.h"
#include "editor/Cadran.h"

#include "FondDonnees.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

//==============================================================================
float Alea::suivant()
{
    constexpr float plafond = 0.99999988f;
    // Converting to float rounds the largest integers up to 2^32, which would give exactly 1; the
    // cap keeps the result below 1, as callers scaling it to a range expect.
    return std::min(plafond, static_cast<float>(brut()) / 4294967296.0f);
}

// Costs a whole draw for a single bit, so it advances the sequence just as suivant does.
bool Alea::bit() { return ((brut() >> 30) & 1u) != 0; }

std::uint32_t Alea::brut()
{
    constexpr std::uint64_t multiplicateur = 0x5DEECE66D;
    constexpr std::uint64_t increment = 11;
    // A linear congruential step: each number follows from the state left by the one before. Every
    // call therefore counts, and adding or removing one changes all later results of the same
    // generator.
    etat = (etat * multiplicateur + increment) & masque;
    // The 16 lowest bits of the state are dropped, since in this kind of generator they repeat
    // soonest.
    return static_cast<std::uint32_t>(etat >> 16);
}

//==============================================================================
float coteBorne(float cote)
{
    // At two pixels per unit this is still one pixel, so an image sized from a bounded side is
    // never empty. The upper bound also keeps the conversions to int in Grille within range.
    constexpr float coteMin = 0.5f;
    return cote > coteMin ? std::min(cote, cotePanneauMax) : coteMin; // NaN too gives the minimum
}

// The three extra nodes leave room past the panel's far side: 900 units with cells of 61 reach
// cell 14 and have 17 nodes. The sides are bounded here too, so callers may pass raw ones.
Grille::Grille(float largeur, float hauteur, float cellule_, std::uint64_t graine)
    : cellule(cellule_), colonnes(static_cast<int>(coteBorne(largeur) / cellule_) + 3),
      lignes(static_cast<int>(coteBorne(hauteur) / cellule_) + 3)
{
    Alea alea(graine);
    // Stored row by row, colonnes values to a row; valeurEntre depends on that layout.
    valeurs.resize(static_cast<size_t>(colonnes * lignes));
    for (auto& v : valeurs)
        v = alea.suivant();
}

Grille::Position Grille::position(float coordonnee, int nombre) const
{
    const float u = std::max(coordonnee / cellule, 0.0f);
    // Stopping at the last node but one guarantees that node i + 1 exists. Coordinates beyond the
    // grid then take the value of its edge, because the fraction is capped at 1.
    const int i = std::min(static_cast<int>(u), nombre - 2);
    const float f = std::min(u - static_cast<float>(i), 1.0f);
    // Smoothstep weight: its slope is zero at both nodes, which hides the cell borders. A quarter
    // of the way across a cell gives 0.0625 * 2.5, about 0.156.
    return { i, f * f * (3.0f - 2.0f * f) };
}

float Grille::valeurEntre(Position px, Position py) const
{
    // Reads four nodes: two side by side and the two in the row below. Positions from position()
    // keep all four inside the grid.
    const auto* haut = valeurs.data() + py.indice * colonnes + px.indice;
    const auto* bas = haut + colonnes;
    const float h = haut[0] + (haut[1] - haut[0]) * px.poids;
    const float b = bas[0] + (bas[1] - bas[0]) * px.poids;
    return h + (b - h) * py.poids;
}

// Three grids from coarse to fine, using the given seed and the next two. Seeds of different Bruit
// objects should be at least 3 apart to avoid reusing a sequence, as 3, 21 and 31 are in Usure.
Bruit::Bruit(float largeur, float hauteur, std::uint64_t graine)
    : grilles { Grille(largeur, hauteur, 61.0f, graine), Grille(largeur, hauteur, 20.4f, graine + 1),
                Grille(largeur, hauteur, 6.1f, graine + 2) }
{
}

float Bruit::valeurEn(float x, float y) const
{
    return melange(grilles[0].valeurEn(x, y), grilles[1].valeurEn(x, y), grilles[2].valeurEn(x, y));
}

juce::Colour avecAlpha(juce::uint32 rgb, double fraction)
{
    // Rounds to the nearest byte, halves going to the even one in the default rounding mode: 0.1
    // gives 25.5, hence 26, and 0.3 gives 76.5, hence 76. The colour's own top byte is replaced,
    // so six-digit values are enough.
    const double octet = std::nearbyint(juce::jlimit(0.0, 1.0, fraction) * 255.0);
    return juce::Colour(rgb).withAlpha(static_cast<juce::uint8>(octet));
}

//==============================================================================
namespace
{
constexpr float deuxPi = juce::MathConstants<float>::twoPi;

// A 100-unit gauge: an arc band around (50, 84), five ticks, a needle and a hub.
constexpr const char* donneesJauge =
    "M10.99 59.624 A46 46 0 0 1 89.01 59.624 L82.226 63.863 A38 38 0 0 0 17.774 63.863 ZM22.16 62.728 "
    "L26.756 66.585 L28.813 64.133 L24.217 60.277 ZM33.758 52.955 L36.294 58.393 L39.194 57.041 L36.658 "
    "51.603 ZM48.4 49 L48.4 55 L51.6 55 L51.6 49 ZM63.342 51.603 L60.806 57.041 L63.706 58.393 L66.242 "
    "52.955 ZM75.783 60.277 L71.187 64.133 L73.244 66.585 L77.84 62.728 ZM44.16 78.805 L22.758 42.064 "
    "L24.25 41.131 L47.891 76.474 ZM43 84 A7 7 0 1 0 57 84 A7 7 0 1 0 43 84 Z";

// "Quillora" in our own heavy geometric letters, in font units (assets/wordmark.py).
constexpr const char* donneesMarque =
    "M73 -367A383 383 0 1 1 839 -367A383 383 0 1 1 73 -367ZM223 -367A233 233 0 1 0 689 -367A233 233 0 1 0 223 "
    "-367ZM547 -177L653 -283L952 16L740 16ZM1233.7 -540L1383.7 -540L1383.7 -264L1233.7 -264ZM1793.7 -264A280 "
    "280 0 0 1 1233.7 -264L1383.7 -264A130 130 0 0 0 1643.7 -264ZM1643.7 -540L1793.7 -540L1793.7 0L1643.7 "
    "0ZM2075.4 -540L2225.4 -540L2225.4 0L2075.4 0ZM2070.4 -736A80 80 0 1 1 2230.4 -736A80 80 0 1 1 2070.4 "
    "-736ZM2507.1 -750L2657.1 -750L2657.1 0L2507.1 0ZM2938.9 -750L3088.9 -750L3088.9 0L2938.9 0ZM3370.6 "
    "-270A286 286 0 1 1 3942.6 -270A286 286 0 1 1 3370.6 -270ZM3520.6 -270A136 136 0 1 0 3792.6 -270A136 136 "
    "0 1 0 3520.6 -270ZM4224.3 -540L4374.3 -540L4374.3 0L4224.3 0ZM4234.3 -250A290 290 0 0 1 4669.3 "
    "-501.1L4594.3 -371.2A140 140 0 0 0 4384.3 -250ZM4951 -270A286 286 0 1 1 5523 -270A286 286 0 1 1 4951 "
    "-270ZM5101 -270A136 136 0 1 0 5373 -270A136 136 0 1 0 5101 -270ZM5373 -540L5523 -540L5523 0L5373 0Z";

struct CheminsLogo
{
    juce::Path jauge = juce::Drawable::parseSVGPath(donneesJauge);
    juce::Path marque = juce::Drawable::parseSVGPath(donneesMarque);
};

// Parsed once per process, on first use.
const CheminsLogo& cheminsLogo()
{
    static const CheminsLogo chemins;
    return chemins;
}
} // namespace

juce::Rectangle<float> dessinerLogo(juce::Graphics& g, juce::Point<float> ancre, float hauteur, juce::Colour couleur,
                                    float opacite)
{
    constexpr float largeurJauge = 91.0f;
    constexpr float hauteurCapitale = 750.0f;
    constexpr float bordGauche = 73.0f;
    constexpr float avance = 5596.0f;
    constexpr float hautPoint = -816.0f;
    constexpr float descente = 16.0f;

    // Makes 80 gauge units as tall as one and a half capitals. At a height of 40, c is 0.75 and a
    // font unit is 40 / 750, about 0.053.
    const float c = hauteur * 1.5f / 80.0f;
    // A copy, because applyTransform changes the path in place and the parsed one is shared by
    // later calls.
    juce::Path jauge(cheminsLogo().jauge);
    jauge.applyTransform(juce::AffineTransform::translation(-4.5f, -50.0f).scaled(c).translated(ancre));
    const auto bornes = jauge.getBounds();
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFFF6B81), bornes.getBottomLeft(), juce::Colour(0xFFB0102E),
                                           bornes.getTopRight(), false));
    // Has to follow setGradientFill, which installs a new fill at full opacity.
    g.setOpacity(opacite);
    g.fillPath(jauge);

    const float f = hauteur / hauteurCapitale;
    // Subtracting the first letter's left bearing makes the gap after the gauge exactly 0.35 of
    // the height. The baseline lies half a height below the anchor, so the capitals are centred on
    // it.
    const float x = ancre.x + largeurJauge * c + 0.35f * hauteur - bordGauche * f;
    const float ligneDeBase = ancre.y + 0.5f * hauteur;
    // Multiplies the colour's own alpha by the opacity, then clamps both ways, so an opacity
    // outside 0 to 1 cannot wrap round in the byte.
    const int alpha = std::min(255, juce::roundToInt(static_cast<float>(couleur.getAlpha()) * opacite));
    g.setColour(couleur.withAlpha(static_cast<juce::uint8>(std::max(alpha, 0))));
    g.fillPath(cheminsLogo().marque, juce::AffineTransform::scale(f).translated(x, ligneDeBase));

    const float haut = std::min(ligneDeBase + hautPoint * f, ancre.y - 0.75f * hauteur);
    const float bas = std::max(ligneDeBase + descente * f, ancre.y + 0.75f * hauteur);
    // The occupied area, for the caller's layout: the width includes the wordmark's full advance
    // and the height comes to 1.5 times the given one. A height of 40 gives about 381 by 60.
    return { ancre.x, haut, 0.35f * hauteur + largeurJauge * c + avance * f, bas - haut };
}

//==============================================================================
void dessinerVis(juce::Graphics& g, juce::Point<float> c, float r)
{
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFF5F5F4), c.x - r, c.y - r, juce::Colour(0xFF57534E), c.x + r,
                                           c.y + r, false));
    g.fillEllipse(c.x - r, c.y - r, 2.0f * r, 2.0f * r);
    g.setColour(juce::Colour(0xCC292524));
    // The slot's width is at least one unit, so it remains visible on small screws.
    g.drawLine(c.x - 0.7f * r, c.y - 0.25f * r, c.x + 0.7f * r, c.y + 0.25f * r, std::max(0.28f * r, 1.0f));
}

namespace
{
// The maker's monogram in a 64-unit square: an open ring (the O of the name)
// and a dot sitting in its opening. `echelle` and `origine` place the square.
void dessinerMonogramme(juce::Graphics& g, float echelle, juce::Point<float> origine)
{
    constexpr float centre = 32.0f;
    constexpr float rayon = 20.0f;
    constexpr float ouverture = 0.75f; // radians either side of straight up
    constexpr float trait = 9.0f;
    constexpr float point = 11.0f;
    const auto placement = juce::AffineTransform::scale(echelle).translated(origine);

    juce::Path anneau;
    // Runs clockwise from just right of the top round to just left of it, leaving the gap for the
    // dot. Between the dot's edge and the rounded ends of the ring about 4.6 units stay free.
    anneau.addCentredArc(centre, centre, rayon, rayon, 0.0f, ouverture, deuxPi - ouverture, true);
    anneau.applyTransform(placement);
    // The stroke's width is in the destination's units.
    g.strokePath(anneau, juce::PathStrokeType(trait * echelle, juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));
    juce::Path disque;
    disque.addEllipse(centre - point / 2.0f, centre - rayon - point / 2.0f, point, point);
    g.fillPath(disque, placement);
}
} // namespace

void dessinerInsigne(juce::Graphics& g, juce::Rectangle<float> zone, float ombre)
{
    const float s = std::min(zone.getWidth(), zone.getHeight());
    // The badge is the largest square that fits, centred, so a zone of any proportions works.
    const auto z = juce::Rectangle<float>(s, s).withCentre(zone.getCentre());
    const float q = s * 14.0f / 64.0f;

    if (ombre > 0.0f)
    {
        g.setColour(avecAlpha(0x000000, 0.13 * ombre));
        // Three shapes, shrinking and overlapping, deepen the shadow towards its middle; it sits
        // slightly lower than the badge.
        for (int n = 3; n >= 1; --n)
        {
            const float v = static_cast<float>(n) * 0.018f * s;
            g.fillRoundedRectangle(z.getX() - v, z.getY() + 0.035f * s - v, s + 2.0f * v, s + 2.0f * v, v + q);
        }
    }

    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xFFC6C9CE), z.getY(), juce::Colour(0xFF3C3F44),
                                                     z.getBottom()));
    g.fillRoundedRectangle(z, q);

    // The rim is what the black face leaves uncovered. It is at least 0.7 wide, to survive small
    // sizes; for a side of 18 it is 0.81, and the inner corner radius shrinks by the same amount
    // to stay concentric.
    const float m = std::max(0.045f * s, 0.7f);
    const auto face = z.reduced(m);
    const float coin = std::max(q - m, 0.5f);
    g.setColour(juce::Colour(0xFF0A0A0A));
    g.fillRoundedRectangle(face, coin);
    g.setGradientFill(juce::ColourGradient::vertical(juce::Colours::white.withAlpha(static_cast<juce::uint8>(26)),
                                                     face.getY(), juce::Colours::white.withAlpha(0.0f),
                                                     face.getY() + 0.55f * face.getHeight()));
    g.fillRoundedRectangle(face, coin);

    g.setColour(juce::Colours::white);
    const float echelle = 0.74f * s / 64.0f;
    // 8.32 / 64 is 0.13, half of what a scale of 0.74 leaves over, so the monogram is centred.
    const float decalage = 8.32f * s / 64.0f;
    dessinerMonogramme(g, echelle, { z.getX() + decalage, z.getY() + decalage });
}

//==============================================================================
namespace
{
// Used both for the wear around the screws and for drawing them, which keeps the two together. The
// order also fixes which random numbers each screw receives.
std::array<juce::Point<float>, 4> positionsVis(float w, float h)
{
    constexpr float bord = 15.0f;
    constexpr float hautBas = 34.0f;
    return { { { bord, hautBas }, { bord, h - hautBas }, { w - bord, hautBas }, { w - bord, h - hautBas } } };
}
} // namespace

// The screws are placed from the bounded members, not from the arguments, so largeur and hauteur
// must be declared before vis: members are initialised in declaration order.
Usure::Usure(float largeur_, float hauteur_, const std::array<juce::Point<float>, 7>& centres_)
    : largeur(coteBorne(largeur_)), hauteur(coteBorne(hauteur_)), centres(centres_), bruitA(largeur_, hauteur_, 3),
      bruitB(largeur_, hauteur_, 21), bruitC(largeur_, hauteur_, 31), grilleD(largeur_, hauteur_, 1.4f, 13), alea(7),
      vis(positionsVis(largeur, hauteur))
{
    // The brushed grain has its own generator because its length depends on the height; drawing it
    // from alea would move every spot and scratch as soon as the panel's height changed. It holds
    // one value per pixel row, at two rows per unit.
    Alea brossage(12);
    grain.resize(static_cast<size_t>(juce::roundToInt(2.0f * hauteur)));
    for (auto& v : grain)
        v = brossage.suivant();

    // A random direction for each knob, where its ring is worn most. The vector is kept beside the
    // angle so that no trigonometry is needed per pixel.
    for (size_t k = 0; k < angles.size(); ++k)
    {
        angles[k] = alea.suivant() * deuxPi;
        directions[k] = { std::cos(angles[k]), std::sin(angles[k]) };
    }
    // Flat ellipses, 10 to 45 units by 4 to 14 in radius, with centres at least 14 units from the
    // top and bottom edges.
    for (auto& t : taches)
    {
        t.cx = alea.suivant() * 880.0f + 44.0f;
        t.cy = alea.suivant() * (hauteur - 28.0f) + 14.0f;
        t.rx = alea.suivant() * 35.0f + 10.0f;
        t.ry = alea.suivant() * 10.0f + 4.0f;
    }
}

namespace
{
// Noise read straight from the generators at the pixel's centre.
struct LectureDirecte
{
    // Holds references, as LectureTabulee does: both readers are built for one pixel and must not
    // outlive what they point to.
    const Usure& usure;
    float x, y;
    float a() const { return usure.bruitA.valeurEn(x, y); }
    float b() const { return usure.bruitB.valeurEn(x, y); }
    float c() const { return usure.bruitC.valeurEn(x, y); }
    float d() const { return usure.grilleD.valeurEn(x, y); }
};

// The cell positions of the ten grids for every column and every row, computed
// once: the interpolation then gives exactly the values of LectureDirecte.
struct Positions
{
    static constexpr int nombreGrilles = 10;
    // The order matters: 0 to 2 are bruitA, 3 to 5 bruitB, 6 to 8 bruitC and 9 grilleD, and
    // LectureTabulee addresses them by these numbers. The pointers lead into the Usure, which has
    // to stay alive.
    std::array<const Grille*, nombreGrilles> grilles;
    std::array<std::vector<Grille::Position>, nombreGrilles> colonnes, lignes;

    Positions(const Usure& u, int largeurPixels, int hauteurPixels)
        : grilles { &u.bruitA.octaves()[0], &u.bruitA.octaves()[1], &u.bruitA.octaves()[2], &u.bruitB.octaves()[0],
                    &u.bruitB.octaves()[1], &u.bruitB.octaves()[2], &u.bruitC.octaves()[0], &u.bruitC.octaves()[1],
                    &u.bruitC.octaves()[2], &u.grilleD }
    {
        for (int k = 0; k < nombreGrilles; ++k)
        {
            // Column and row positions are independent of each other, so the cost grows with width
            // plus height instead of width times height. The coordinate must be computed exactly
            // as in centrePixel, or the two aging modes would differ.
            for (int i = 0; i < largeurPixels; ++i)
                colonnes[k].push_back(grilles[k]->positionX((static_cast<float>(i) + 0.5f) / 2.0f));
            for (int j = 0; j < hauteurPixels; ++j)
                lignes[k].push_back(grilles[k]->positionY((static_cast<float>(j) + 0.5f) / 2.0f));
        }
    }

    float valeur(int k, int i, int j) const
    {
        return grilles[k]->valeurEntre(colonnes[k][static_cast<size_t>(i)], lignes[k][static_cast<size_t>(j)]);
    }
    float bruit(int premiere, int i, int j) const
    {
        // Goes through the same mixing function as Bruit::valeurEn, so the weights are defined in
        // one place.
        return Bruit::melange(valeur(premiere, i, j), valeur(premiere + 1, i, j), valeur(premiere + 2, i, j));
    }
};

struct LectureTabulee
{
    const Positions& positions;
    int i, j;
    float a() const { return positions.bruit(0, i, j); }
    float b() const { return positions.bruit(3, i, j); }
    float c() const { return positions.bruit(6, i, j); }
    float d() const { return positions.valeur(9, i, j); }
};

// Contains the whole wear ring, whose outer radius is 33 + 8 = 41. A wider ring needs a larger
// box, or it would be cut off square.
constexpr float boiteBouton = 42.0f;
constexpr float porteeVis = 22.0f;

// The knobs, screws and wear spots that may touch a pixel: all of them, or
// only those whose box reaches the pixel's row (same result, fewer tests).
struct Voisins
{
    // Only the first nbBoutons, nbVis and nbTaches entries are set; the rest are uninitialised and
    // must not be read.
    std::array<juce::uint8, 7> boutons;
    std::array<juce::uint8, 4> vis;
    std::array<juce::uint8, Usure::nombreTaches> taches;
    int nbBoutons = 0, nbVis = 0, nbTaches = 0;

    static Voisins tous()
    {
        Voisins v;
        for (juce::uint8 k = 0; k < v.boutons.size(); ++k)
            v.boutons[v.nbBoutons++] = k;
        for (juce::uint8 k = 0; k < v.vis.size(); ++k)
            v.vis[v.nbVis++] = k;
        for (juce::uint8 k = 0; k < v.taches.size(); ++k)
            v.taches[v.nbTaches++] = k;
        return v;
    }

    // The comparisons mirror the box tests made per pixel, down to the inclusive one for the
    // knobs. A stricter test here would drop a neighbour that vieillirSimple still counts.
    static Voisins deLaLigne(const Usure& u, float y)
    {
        Voisins v;
        for (juce::uint8 k = 0; k < v.boutons.size(); ++k)
            if (std::abs(y - u.centres[k].y) <= boiteBouton)
                v.boutons[v.nbBoutons++] = k;
        for (juce::uint8 k = 0; k < v.vis.size(); ++k)
            if (std::abs(y - u.vis[k].y) < porteeVis)
                v.vis[v.nbVis++] = k;
        for (juce::uint8 k = 0; k < v.taches.size(); ++k)
            if (std::abs(y - u.taches[k].cy) < u.taches[k].ry)
                v.taches[v.nbTaches++] = k;
        return v;
    }
};

float distance(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

float usureDesBoutons(const Usure& u, const Voisins& voisins, float x, float y)
{
    constexpr float rayonUsure = 33.0f;
    constexpr float largeurAnneau = 8.0f;
    float usure = 0.0f;
    for (int n = 0; n < voisins.nbBoutons; ++n)
    {
        const auto k = voisins.boutons[static_cast<size_t>(n)];
        const float dx = x - u.centres[k].x;
        const float dy = y - u.centres[k].y;
        // A cheap box test first, so most pixels avoid the square root.
        if (std::abs(dx) > boiteBouton || std::abs(dy) > boiteBouton)
            continue;
        const float rayon = distance(dx, dy);
        const float d = std::abs(rayon - rayonUsure);
        if (d < largeurAnneau)
        {
            // cos(atan2(dy, dx) − φ) without the trigonometry; rayon > 25 here.
            const float cosinus = (dx * u.directions[k].x + dy * u.directions[k].y) / rayon;
            // Strongest on the ring's centre line: 0.62 on the side facing the knob's direction, a
            // tenth of that on the opposite side, fading to zero 8 units either way.
            const float q = (0.45f * cosinus + 0.55f) * (1.0f - d / largeurAnneau) * 0.62f;
            // The maximum, not the sum, so overlapping causes of wear do not pile up. The edges,
            // screws and spots follow the same rule.
            usure = std::max(usure, q);
        }
    }
    return usure;
}

template <typename Lecture>
forcedinline juce::PixelARGB vieillirPixel(const Usure& u, const Voisins& voisins, float x, float y, float grain,
                              juce::PixelARGB plaque, juce::PixelARGB encre, const Lecture& bruit)
{
    // The plate's components are used as they are and the result is opaque, so the plate is
    // expected to be opaque already. The noise is read only in the branches that need it, which
    // spares the work on plain areas.
    float r = plaque.getRed(), v = plaque.getGreen(), b = plaque.getBlue();

    if (const int ta = encre.getAlpha(); ta > 0)
    {
        // The share of the print that survives: whole while the noise is at or below 0.45, down to
        // 0.45 where it is high. Noise of 0.7 gives 1 - 0.55 * 0.55, about 0.70.
        const float p = 1.0f - 0.55f * juce::jlimit(0.0f, 1.0f, (bruit.a() - 0.45f) * 2.2f);
        const float reste = 1.0f - static_cast<float>(ta) / 255.0f * p;
        // Source-over with premultiplied ink: its components already contain its alpha, so they
        // are scaled by p alone, while the plate keeps what alpha times p leaves.
        r = static_cast<float>(encre.getRed()) * p + r * reste;
        v = static_cast<float>(encre.getGreen()) * p + v * reste;
        b = static_cast<float>(encre.getBlue()) * p + b * reste;
    }

    float usure = usureDesBoutons(u, voisins, x, y);

    // Distance to the nearest edge of the panel. Wear covers the last 14 units and grime the last
    // 26, so grime shows beyond the worn strip.
    const float q = std::min(std::min(x, u.largeur - x), std::min(y, u.hauteur - y));
    if (q < 14.0f)
        usure = std::max(usure, 0.9f * (1.0f - q / 14.0f));
    float crasse = 0.0f;
    if (q < 26.0f)
    {
        const float e = 1.0f - q / 26.0f;
        crasse = 0.55f * e * std::sqrt(e); // e^1.5
    }

    for (int n = 0; n < voisins.nbVis; ++n)
    {
        const auto vis = u.vis[voisins.vis[static_cast<size_t>(n)]];
        const float dx = x - vis.x, dy = y - vis.y;
        if (std::abs(dx) >= porteeVis || std::abs(dy) >= porteeVis)
            continue;
        const float rayon = distance(dx, dy);
        if (rayon < porteeVis)
            usure = std::max(usure, 0.8f * (1.0f - rayon / porteeVis));
        if (rayon < 16.0f)
            crasse = std::max(crasse, 0.6f * (1.0f - rayon / 16.0f));
    }

    for (int n = 0; n < voisins.nbTaches; ++n)
    {
        const auto& t = u.taches[voisins.taches[static_cast<size_t>(n)]];
        if (std::abs(x - t.cx) >= t.rx || std::abs(y - t.cy) >= t.ry)
            continue;
        // Distance in units of the ellipse's radii, so 1 is its outline whatever its shape; wear
        // rises to 0.7 at the centre.
        const float e = distance((x - t.cx) / t.rx, (y - t.cy) / t.ry);
        if (e < 1.0f)
            usure = std::max(usure, 0.7f * (1.0f - e));
    }

    if (usure > 0.0f)
    {
        // The noise acts as a threshold, giving ragged patches instead of smooth halos. With wear
        // 0.5 and noise 0.6, t is 0.8 - 0.4 = 0.4, so 34% of the pixel becomes metal; with noise
        // 0.2 nothing shows.
        float t = juce::jlimit(0.0f, 1.0f, 1.6f * usure - (1.0f - bruit.b()));
        if (t > 0.0f)
        {
            // A grey around 128, varied by 5 through the fine noise and by 13 through the row's
            // grain, which is what makes the horizontal brushing.
            const float metal = (bruit.d() - 0.5f) * 10.0f + (grain - 0.5f) * 26.0f + 128.0f;
            t = 0.85f * t;
            r = 0.98f * metal * t + r * (1.0f - t);
            v = 0.99f * metal * t + v * (1.0f - t);
            b = 1.03f * metal * t + b * (1.0f - t);
        }
    }

    if (crasse > 0.0f)
    {
        // Comes after the metal, so grime darkens worn places too. Capped at 0.8, and blue loses
        // more than red, which turns the dirt brownish.
        const float gris = std::min(0.8f, (0.8f * bruit.c() + 0.6f) * crasse);
        r *= 1.0f - 0.55f * gris;
        v *= 1.0f - 0.6f * gris;
        b *= 1.0f - 0.7f * gris;
    }

    // Clamps before narrowing, since bright values would otherwise overflow the byte; the fraction
    // is cut off. The factors below give every pixel a slight warm tint, worn or not.
    const auto octet = [](float c) { return static_cast<juce::uint8>(juce::jlimit(0.0f, 255.0f, c)); };
    return juce::PixelARGB(255, octet(r * 0.97f), octet(v * 0.95f), octet(b * 0.9f));
}

struct Pixels
{
    // The mappings stay open as long as this object, so it has to go before either image is drawn
    // on again.
    juce::Image::BitmapData facade, calque;
    Pixels(juce::Image& f, const juce::Image& c)
        : facade(f, juce::Image::BitmapData::readWrite), calque(c, juce::Image::BitmapData::readOnly)
    {
    }
    // The cast holds for ARGB images only, which is why vieillir asserts the format.
    juce::PixelARGB* ligneFacade(int j) const { return reinterpret_cast<juce::PixelARGB*>(facade.getLinePointer(j)); }
    const juce::PixelARGB* ligneCalque(int j) const
    {
        return reinterpret_cast<const juce::PixelARGB*>(calque.getLinePointer(j));
    }
};

// Middle of a pixel in panel units, at two pixels per unit: pixel 0 is at 0.25 and pixel 1 at
// 0.75.
float centrePixel(int n) { return (static_cast<float>(n) + 0.5f) / 2.0f; }

// Ages the rows [debut, fin); `lecture(i, j, x, y)` gives the pixel's noise
// reader and `voisins(y)` what may touch the row.
template <typename FabriqueLecture, typename FabriqueVoisins>
void vieillirLignes(const Pixels& px, const Usure& u, int debut, int fin, FabriqueLecture lecture,
                    FabriqueVoisins voisinsDe)
{
    for (int j = debut; j < fin; ++j)
    {
        auto* plaque = px.ligneFacade(j);
        const auto* encre = px.ligneCalque(j);
        const float y = centrePixel(j);
        // Indexed by pixel row, so the image may not be taller than the panel the Usure was built
        // for.
        const float grain = u.grain[static_cast<size_t>(j)];
        const Voisins voisins = voisinsDe(y);
        for (int i = 0; i < px.facade.width; ++i)
        {
            const float x = centrePixel(i);
            // Reads and overwrites the same pixel without looking at its neighbours, so rows can
            // be handled in any order. A second pass over the same image would age it twice.
            plaque[i] = vieillirPixel(u, voisins, x, y, grain, plaque[i], encre[i], lecture(i, j, x, y));
        }
    }
}

void vieillirSimple(const Pixels& px, const Usure& u)
{
    // Plain path without tables, row filter or threads; it defines the result that the parallel
    // path has to match.
    vieillirLignes(
        px, u, 0, px.facade.height, [&u](int, int, float x, float y) { return LectureDirecte { u, x, y }; },
        [](float) { return Voisins::tous(); });
}

void vieillirParallele(const Pixels& px, const Usure& u)
{
    constexpr unsigned maximumFils = 8;
    const Positions positions(u, px.facade.width, px.facade.height);
    const auto lecture = [&positions](int i, int j, float, float) { return LectureTabulee { positions, i, j }; };
    // hardware_concurrency may return 0 when the number is unknown; the lower limit then leaves
    // one band, run by the caller.
    const auto bandes = static_cast<int>(juce::jlimit(1u, maximumFils, std::thread::hardware_concurrency()));
    const int hauteur = px.facade.height;
    const auto voisins = [&u](float y) { return Voisins::deLaLigne(u, y); };
    const auto bande = [&](int n) {
        // The end of one band is computed like the start of the next, so no row is skipped or done
        // twice. With 500 rows and 8 bands, the first covers 0 to 62 and the second starts at 62.
        vieillirLignes(px, u, hauteur * n / bandes, hauteur * (n + 1) / bandes, lecture, voisins);
    };

    std::vector<std::thread> aides;
    for (int n = 1; n < bandes; ++n)
    {
        try
        {
            // n is captured by value because the loop changes it while the thread may still be
            // starting.
            aides.emplace_back([&bande, n] {
                juce::Thread::setCurrentThreadName("Quillora facade"); // else it shows as the host's own thread
                bande(n);
            });
        }
        catch (const std::system_error&)
        {
            bande(n); // no thread to be had: this band runs here
        }
    }
    bande(0);
    // The threads use references to this function's locals, so they must be finished before it
    // returns.
    for (auto& aide : aides)
        aide.join();
}
} // namespace

void vieillir(juce::Image& facade, const juce::Image& calque, const Usure& usure, Vieillissement mode)
{
    jassert(facade.getBounds() == calque.getBounds());
    jassert(facade.getFormat() == juce::Image::ARGB && calque.getFormat() == juce::Image::ARGB);
    // This mode leaves the plate exactly as it was, so the printed layer is not merged into it
    // either.
    if (mode == Vieillissement::aucun)
        return;
    const Pixels px(facade, calque);
    if (mode == Vieillissement::simple)
        vieillirSimple(px, usure);
    else
        vieillirParallele(px, usure);
}

//==============================================================================
juce::Image imageFond() { return juce::ImageCache::getFromMemory(fond::fond_jpg, fond::fond_jpgSize); }

namespace
{
const juce::Colour creme { 0xFFECE6DA };
const juce::Colour gris { 0xFFA8A29E };
const juce::Colour rouge { 0xFFE0193F };
constexpr juce::uint32 noir = 0x000000;
constexpr juce::uint32 blanc = 0xFFFFFF;

juce::Image imageVide(const PlanFacade& plan)
{
    // Cleared to transparent, which the printed layer and the glass depend on: wherever nothing is
    // drawn, what lies beneath stays unchanged.
    return juce::Image(juce::Image::ARGB, juce::roundToInt(2.0f * coteBorne(plan.largeur)),
                       juce::roundToInt(2.0f * coteBorne(plan.hauteur)), true);
}

// Drawings into an image go through a context at scale 2, in panel units.
struct Contexte
{
    juce::Graphics g;
    explicit Contexte(juce::Image& image) : g(image)
    {
        // Lets the drawing code work in panel units whatever the pixel density; line widths are
        // scaled too.
        g.addTransform(juce::AffineTransform::scale(2.0f));
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    }
};

void dessinerFond(juce::Graphics& g, const juce::Image& fond, float w, float h)
{
    // Without a valid image the plate simply stays transparent here. Otherwise the picture is
    // stretched to the panel, without keeping its proportions.
    if (fond.isValid())
        g.drawImage(fond, { 0.0f, 0.0f, w, h }, juce::RectanglePlacement::fillDestination);
}

void dessinerReflet(juce::Graphics& g, float w, float h)
{
    g.setGradientFill(juce::ColourGradient(avecAlpha(blanc, 0.1), 0.3f * w, 0.0f, avecAlpha(blanc, 0.0), 0.65f * w,
                                           0.6f * h, false));
    g.fillRect(0.0f, 0.0f, w, h);
}

void dessinerJoues(juce::Graphics& g, float w, float h)
{
    constexpr float largeurJoue = 30.0f;
    for (const float x : { 0.0f, w - largeurJoue })
    {
        g.setColour(avecAlpha(0x4A4A52, 0.55));
        g.fillRect(x, 1.0f, largeurJoue, std::max(h - 2.0f, 0.0f));
        if (h - 4.0f > 0.0f)
        {
            // The dark line marks where the cheek meets the plate. It falls on a whole unit, so it
            // covers full pixels and stays sharp.
            const float bordInterieur = std::trunc(x == 0.0f ? largeurJoue : w - largeurJoue);
            g.setColour(avecAlpha(noir, 0.4));
            g.fillRect(bordInterieur, 2.0f, 1.0f, h - 4.0f);
        }
    }
}

void dessinerImpression(juce::Graphics& g, const PlanFacade& plan)
{
    // Everything here goes on the layer that gets worn, at fixed panel positions; only its
    // transparency tells the aging where there is ink.
    g.setColour(creme);
    g.setFont(policeEspacee(16.0f));
    g.drawText("QUILLORA", juce::Rectangle<float>(56.0f, 16.0f, 200.0f, 22.0f), juce::Justification::centredLeft, true);

    g.setColour(gris);
    g.setFont(policeEspacee(9.0f));
    g.drawText("STEREO BUS COMPRESSOR", juce::Rectangle<float>(168.0f, 18.0f, 260.0f, 20.0f),
               juce::Justification::centredLeft, true);
    g.drawText("ORVELLE", juce::Rectangle<float>(864.0f, 20.0f, 60.0f, 16.0f), juce::Justification::centredLeft, true);

    g.setColour(rouge);
    g.fillRect(56.0f, 44.0f, 386.0f, 2.0f);

    g.setColour(creme);
    const auto etiquette = [&g](const char* texte, float cx) {
        g.drawText(texte, juce::Rectangle<float>(90.0f, 14.0f).withCentre({ cx, 187.0f }), juce::Justification::centred,
                   false);
    };
    etiquette("LEFT", 149.0f);
    etiquette("RIGHT", 349.0f);

    // Scales supplied by the plan land on the same layer and wear like the lettering. The function
    // may be empty; when called, it finds the cream colour and the 9-unit font still set.
    if (plan.dessinerEchelles)
        plan.dessinerEchelles(g);
}

void dessinerRainure(juce::Graphics& g)
{
    // A dark line with a light one directly beneath reads as an engraved groove.
    g.setColour(avecAlpha(noir, 0.45));
    g.fillRect(466.0f, 198.0f, 440.0f, 1.0f);
    g.setColour(avecAlpha(blanc, 0.1));
    g.fillRect(466.0f, 199.0f, 440.0f, 1.0f);
}

void dessinerRayures(juce::Graphics& g, float w, float h, Alea& alea)
{
    constexpr int nombre = 80;
    constexpr int pas = 16;
    for (int n = 0; n < nombre; ++n)
    {
        const float choix = alea.suivant();
        const float tirageV = alea.suivant();
        const float tirageU = alea.suivant();
        // 40% of the scratches are forced into the lower 45% of the panel and the others fall
        // anywhere, so about two thirds end up there (0.4 + 0.6 * 0.45). Both draws are made
        // beforehand, so either branch uses up as many numbers.
        const float v = choix < 0.4f ? 0.55f + 0.45f * tirageV : tirageV;
        juce::Point<float> point(tirageU * w, h * v);
        // Pointing left or right, give or take 0.6 radians, keeps the scratches roughly
        // horizontal.
        const float base = alea.bit() ? juce::MathConstants<float>::pi : 0.0f;
        float cap = alea.suivant() * 1.2f - 0.6f + base;
        const float longueur = alea.suivant() * 33.0f + 4.0f;

        juce::Path rayure;
        rayure.startNewSubPath(point);
        for (int k = 0; k < pas; ++k)
        {
            cap += alea.suivant() * 0.06f - 0.03f;
            // Sixteen equal steps add up to the chosen length, with a slight change of heading at
            // each one.
            point += juce::Point<float>(std::cos(cap), std::sin(cap)) * (longueur / static_cast<float>(pas));
            rayure.lineTo(point);
        }
        const juce::uint32 teinte = alea.suivant() < 0.7f ? 0xD7D4CD : 0x0A0A0E;
        g.setColour(avecAlpha(teinte, alea.suivant() * 0.25f + 0.12f));
        g.strokePath(rayure, juce::PathStrokeType(0.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

void dessinerPiqures(juce::Graphics& g, float w, float h, Alea& alea)
{
    constexpr int nombre = 8;
    for (int n = 0; n < nombre; ++n)
    {
        const float y = alea.suivant() * (h - 20.0f) + 10.0f;
        const float x = alea.suivant() * (w - 40.0f) + 20.0f;
        const float s = alea.suivant() * 1.2f + 0.8f;
        // The dark pit exceeds twice s by 1.4, so a rim stays visible round the lighter spot,
        // which is shifted a little up and to the left.
        const float diametre = 2.0f * s + 1.4f;
        g.setColour(juce::Colour(0xFF161418));
        g.fillEllipse(x - diametre / 2.0f, y - diametre / 2.0f, diametre, diametre);
        g.setColour(juce::Colour(0xFFAAA8A5));
        g.fillEllipse(juce::Rectangle<float>(1.8f * s, 1.3f * s).withCentre({ x - 0.1f * s, y - 0.05f * s }));
    }
}

void dessinerTraces(juce::Graphics& g, const std::array<juce::Point<float>, 7>& centres, Alea& alea)
{
    constexpr int nombre = 4;
    constexpr float distance = 42.0f;
    for (int n = 0; n < nombre; ++n)
    {
        // Scales a 32-bit draw to an index without a division: the product's upper half runs from
        // 0 to 6 for seven knobs, and a draw of 2^31 gives 3. The 64-bit type is needed to hold
        // the product.
        const auto bouton = static_cast<size_t>((std::uint64_t { alea.brut() } * centres.size()) >> 32);
        const float a = alea.suivant() * deuxPi;
        const auto centre = centres[bouton] + juce::Point<float>(std::cos(a), std::sin(a)) * distance;
        // The smudge fades out at 12 units from its centre, within the ellipse filled below.
        g.setGradientFill(juce::ColourGradient(juce::Colour(0x21BEBEC8), centre, juce::Colour(0x00BEBEC8),
                                               centre.translated(12.0f, 0.0f), true));
        g.fillEllipse(juce::Rectangle<float>(24.0f, 30.0f).withCentre(centre));
    }
}

void dessinerLignesDeBord(juce::Graphics& g, float w, float h)
{
    g.setColour(avecAlpha(blanc, 0.18));
    g.fillRect(4.0f, 1.0f, w - 8.0f, 1.0f);
    g.setColour(avecAlpha(noir, 0.6));
    g.fillRect(4.0f, h - 1.0f, w - 8.0f, 1.0f);
}

// Each meter uses its seed for the face and again for the glass; the two differ so that the meters
// do not show identical wear.
constexpr int graineGauche = 11;
constexpr int graineDroite = 23;
} // namespace

void dessinerVisFacade(juce::Graphics& g, float w, float h, Alea& alea)
{
    constexpr int taches = 18;
    constexpr float rayon = 6.5f;
    // Taken from the same function as the wear around the screws, so it needs the bounded size
    // that Usure was given.
    for (const auto c : positionsVis(w, h))
    {
        g.setColour(juce::Colour(0xFF1F1F23));
        g.fillRoundedRectangle(c.x - 6.0f, c.y - 11.0f, 12.0f, 22.0f, 6.0f);
        dessinerVis(g, c, rayon);
        for (int n = 0; n < taches; ++n)
        {
            const float a = alea.suivant() * deuxPi;
            // Between 20% and 100% of the radius, so the rust leaves the very centre free.
            const float rho = (alea.suivant() * 0.8f + 0.2f) * rayon;
            g.setColour(avecAlpha(0x7E421E, alea.suivant() * 0.39f + 0.24f));
            g.fillEllipse(c.x + rho * std::cos(a) - 0.8f, c.y + rho * std::sin(a) - 0.8f, 1.6f, 1.6f);
        }
    }
}

juce::Image rendreFacade(const PlanFacade& plan, Vieillissement mode)
{
    const float w = coteBorne(plan.largeur), h = coteBorne(plan.hauteur);
    auto facade = imageVide(plan);
    {
        // The inner block ends the drawing context before vieillir reads the pixels directly.
        Contexte c(facade);
        dessinerFond(c.g, plan.fond, w, h);
        dessinerReflet(c.g, w, h);
        dessinerJoues(c.g, w, h);
    }

    auto calque = imageVide(plan);
    {
        Contexte c(calque);
        dessinerImpression(c.g, plan);
    }

    // Not const, because its generator goes on to serve the ornaments below.
    Usure usure(w, h, plan.centres);
    vieillir(facade, calque, usure, mode);

    {
        // Drawn after the aging: none of this is worn.
        Contexte c(facade);
        dessinerRainure(c.g);
        // These four calls share usure.alea and must keep their order. It starts where the
        // constructor stopped, so a different number of wear spots would also rearrange them.
        dessinerVisFacade(c.g, w, h, usure.alea);
        dessinerRayures(c.g, w, h, usure.alea);
        dessinerPiqures(c.g, w, h, usure.alea);
        dessinerTraces(c.g, plan.centres, usure.alea);
        dessinerLignesDeBord(c.g, w, h);
        dessinerInsigne(c.g, { 840.0f, 19.0f, 18.0f, 18.0f }, 0.8f);
        dessinerCadran(c.g, plan.cadranGauche, graineGauche);
        dessinerCadran(c.g, plan.cadranDroit, graineDroite);
    }
    return facade;
}

juce::Image rendreVitre(const PlanFacade& plan)
{
    // The same size and scale as the facade, so the two images can be laid over each other pixel
    // for pixel. Whatever is drawn between them, such as a moving needle, appears behind the
    // glass.
    auto vitre = imageVide(plan);
    {
        Contexte c(vitre);
        dessinerVitre(c.g, plan.cadranGauche, graineGauche);
        dessinerVitre(c.g, plan.cadranDroit, graineDroite);
    }
    return vitre;
}
