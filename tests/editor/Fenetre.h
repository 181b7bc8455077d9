#pragma once

// An open plug-in window on its processor, without a display, and mouse
// events delivered to its components directly.
#include "editor/Bouton.h"
#include "editor/BoutonAuto.h"
#include "editor/QuilloraEditor.h"
#include "plugin/QuilloraProcessor.h"
#include "tests/support/ExpectedParameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iterator>

struct FenetreOuverte
{
    QuilloraProcessor processeur;
    std::unique_ptr<QuilloraEditor> editeur { dynamic_cast<QuilloraEditor*>(processeur.createEditor()) };

    QuilloraEditor::Bouton& bouton(const char* id)
    {
        // The controls follow the host order of their parameters.
        for (size_t i = 0; i < std::size(expectedParameters); ++i)
            if (juce::String(expectedParameters[i].id) == id)
                return *editeur->boutons[i];
        throw std::invalid_argument(id);
    }
};

// A mouse event at `position` on `component`, pressed at `depart`.
inline juce::MouseEvent evenementSouris(juce::Component& component, juce::Point<float> position, juce::Point<float> depart,
                                        juce::ModifierKeys touches = juce::ModifierKeys::leftButtonModifier, int clics = 1)
{
    const auto maintenant = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             touches,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             maintenant,
             depart,
             maintenant,
             clics,
             position != depart };
}

// The colour of one pixel of the window as it paints itself.
inline juce::Colour pixelFenetre(QuilloraEditor& editeur, int x, int y)
{
    return editeur.createComponentSnapshot(editeur.getLocalBounds(), true, 1.0f).getPixelAt(x, y);
}
