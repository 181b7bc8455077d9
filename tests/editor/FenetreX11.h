#pragma once

#include "tests/editor/Fenetre.h"
#include "tests/support/Attente.h"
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

// A plug-in window on the test's X server, as the system delivers keys and clicks to it.
struct FenetreAffichee : FenetreOuverte
{
    explicit FenetreAffichee(juce::Point<int> position = {}) { afficher(*editeur, position); }

    // Gives the window the keyboard focus, as activating it does; false when the X server never let it.
    bool activer()
    {
        constexpr int timeoutMs = 5000;
        return attendreQue([this] {
            editeur->grabKeyboardFocus();
            return editeur->hasKeyboardFocus(false);
        }, timeoutMs);
    }

    // A key press as the window receives it from the system; true when something used it.
    bool touche(int code, juce::ModifierKeys modificateurs = {})
    {
        return editeur->getPeer()->handleKeyPress(juce::KeyPress(code, modificateurs, 0));
    }

    // The mouse at a point of the window with its buttons, as the system delivers it.
    void souris(juce::Point<float> position, juce::ModifierKeys boutons = {})
    {
        editeur->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, boutons,
                                             juce::MouseInputSource::defaultPressure,
                                             juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

    void clic(juce::Point<float> position)
    {
        souris(position, juce::ModifierKeys::leftButtonModifier);
        souris(position);
    }
};
