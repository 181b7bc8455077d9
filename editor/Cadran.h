#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The shape of a needle meter, computed from its outer rectangle; the face, the
// needle and the glass share it.
struct GeometrieCadran
{
    juce::Rectangle<float> exterieur;
    juce::Rectangle<float> fenetre; // the backlit paper
    juce::Rectangle<float> ouverture; // the bezel's opening around the window
    float rayon; // the scale arc's radius, around the pivot
    juce::Point<float> pivot; // far below the window
};

GeometrieCadran geometrieCadran(juce::Rectangle<float> cadran);

// Half the sweep of the scale, in radians.
extern const float demiCourse;

// Angle (radians, clockwise from straight up) of a linear amplitude on the scale:
// 0.1 (−20 dB) at −demiCourse, 1.4125 (+3 dB) at +demiCourse.
float angleEchelle(float amplitude);

// Angle of the needle for a gain reduction in dB; anything outside 0 … 20 dB,
// non-finite values included, stays within the scale.
float angleAiguille(float reductionDb);

// The point at radius r and angle a around the pivot.
juce::Point<float> pointCadran(const GeometrieCadran& geo, float r, float a);

void dessinerCadran(juce::Graphics& g, juce::Rectangle<float> cadran, int graine);
void dessinerAiguille(juce::Graphics& g, juce::Rectangle<float> cadran, float reductionDb);
// Every pixel dessinerAiguille can change for that reduction, its shadow included.
juce::Rectangle<int> zoneAiguille(juce::Rectangle<float> cadran, float reductionDb);
void dessinerVitre(juce::Graphics& g, juce::Rectangle<float> cadran, int graine);
void dessinerNomMarque(juce::Graphics& g, juce::Point<float> centre, float taille, juce::Colour couleur);
