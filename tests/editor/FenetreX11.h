#pragma once

#include "tests/support/XDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The X server of the window tests, started by their main with a light theme.
extern XDisplay* affichage;

inline constexpr const char* themeClair = "Adwaita";
inline constexpr const char* themeSombre = "Adwaita-dark";

// Opens a component as a desktop window at a screen position, as a host does.
inline void afficher(juce::Component& fenetre, juce::Point<int> position)
{
    fenetre.setTopLeftPosition(position);
    fenetre.addToDesktop(0);
    fenetre.setVisible(true);
}
