#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// The deterministic 48-bit linear congruential generator behind every
// random-looking decoration of the faceplate and the meters.
class Alea
{
public:
    explicit Alea(std::uint64_t graine) : etat(graine & masque) {}

    // The next value in [0, 0.99999988].
    float suivant();

    // Advances like suivant() and reads bit 30 of the upper 32 bits.
    bool bit();

    // Advances like suivant() and returns the upper 32 bits of the state.
    std::uint32_t brut();

private:
    static constexpr std::uint64_t masque = (std::uint64_t { 1 } << 48) - 1;
    std::uint64_t etat;
};

// A panel length as the faceplate draws it, in panel units: at least half a unit
// (one pixel of the 2× images), at most cotePanneauMax, so that no size a caller
// computes gives a negative count or an image too large to allocate.
constexpr float cotePanneauMax = 2048.0f;
float coteBorne(float cote);

// Value noise: one random value per grid corner, smoothly interpolated.
class Grille
{
public:
    Grille(float largeur, float hauteur, float cellule, std::uint64_t graine);

    float valeurEn(float x, float y) const { return valeurEntre(positionX(x), positionY(y)); }

    // A cell index and the smoothed fraction inside the cell, along one axis.
    // Callers may compute them once per row or column: the value is the same.
    struct Position
    {
        int indice;
        float poids;
    };
    Position positionX(float x) const { return position(x, colonnes); }
    Position positionY(float y) const { return position(y, lignes); }
    float valeurEntre(Position px, Position py) const;

private:
    Position position(float coordonnee, int nombre) const;

    float cellule;
    int colonnes;
    int lignes;
    std::vector<float> valeurs;
};

// Three octaves of value noise.
class Bruit
{
public:
    Bruit(float largeur, float hauteur, std::uint64_t graine);

    float valeurEn(float x, float y) const;

    const std::array<Grille, 3>& octaves() const { return grilles; }
    static float melange(float premiere, float deuxieme, float troisieme)
    {
        return 0.5f * premiere + 0.3f * deuxieme + 0.2f * troisieme;
    }

private:
    std::array<Grille, 3> grilles;
};

// A colour with the alpha byte nearest to fraction × 255, ties to even.
juce::Colour avecAlpha(juce::uint32 rgb, double fraction);

// Header logo: gauge mark and wordmark; returns the rectangle it covers.
juce::Rectangle<float> dessinerLogo(juce::Graphics& g, juce::Point<float> ancre, float hauteur, juce::Colour couleur,
                                    float opacite);

// The maker's badge and a faceplate screw.
void dessinerInsigne(juce::Graphics& g, juce::Rectangle<float> zone, float ombre);
void dessinerVis(juce::Graphics& g, juce::Point<float> centre, float rayon);

// What the faceplate takes from the editor, in panel coordinates.
struct PlanFacade
{
    float largeur = 0.0f;
    float hauteur = 0.0f;
    juce::Image fond; // the background picture; an invalid image is left out
    std::array<juce::Point<float>, 7> centres; // knob centres, in the order of the random draws
    std::function<void(juce::Graphics&)> dessinerEchelles; // the controls' printed scales
    juce::Rectangle<float> cadranGauche;
    juce::Rectangle<float> cadranDroit;
};

// The embedded background picture, decoded once and cached.
juce::Image imageFond();

// The aging pass's inputs, drawn in order from the faceplate's generators.
struct Usure
{
    Usure(float largeur, float hauteur, const std::array<juce::Point<float>, 7>& centres);

    struct Tache
    {
        float cx, cy, rx, ry;
    };
    static constexpr size_t nombreTaches = 9;

    float largeur; // both bounded by coteBorne
    float hauteur;
    std::array<juce::Point<float>, 7> centres;
    Bruit bruitA;
    Bruit bruitB;
    Bruit bruitC;
    Grille grilleD;
    std::vector<float> grain; // one value per pixel row
    Alea alea; // continues after the angles and spots for the decorations
    std::array<juce::Point<float>, 4> vis; // the screws' centres
    std::array<float, 7> angles; // φ of each knob's wear
    std::array<juce::Point<float>, 7> directions; // (cos φ, sin φ)
    std::array<Tache, nombreTaches> taches;
};

enum class Vieillissement
{
    aucun, // leaves the aging out (the meters and badge must look the same either way)
    simple, // one pixel after the other on the calling thread
    parallele // rows split across threads, per-row and per-column work hoisted
};

// Step of the decorations: the four screws with their recesses and corrosion,
// 18 × 3 draws of `alea` per screw.
void dessinerVisFacade(juce::Graphics& g, float largeur, float hauteur, Alea& alea);

// Ages `facade` (2W × 2H) in place with the print layer `calque` of the same size.
void vieillir(juce::Image& facade, const juce::Image& calque, const Usure& usure, Vieillissement mode);

// The faceplate and the meters' glass, each 2W × 2H.
juce::Image rendreFacade(const PlanFacade& plan, Vieillissement mode = Vieillissement::parallele);
juce::Image rendreVitre(const PlanFacade& plan);
