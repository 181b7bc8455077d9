/*
 * Builds a temporary processor and its editor, then snapshots the editor's whole bounds.
 */
#include "editor/Instantane.h"

#include "editor/QuilloraEditor.h"
#include "plugin/QuilloraProcessor.h"

// Members initialise in declaration order, so processeur exists before createEditor() is called on
// it.
FenetreSeule::FenetreSeule()
    : processeur(std::make_unique<QuilloraProcessor>()), editeur(processeur->createEditor())
{
}

juce::Image instantaneFenetre(std::optional<bool> sombre, float echelle)
{
    const FenetreSeule seule;
    auto& fenetre = dynamic_cast<QuilloraEditor&>(*seule.editeur);
    // Without a value, the theme applied by the editor's constructor stays.
    if (sombre)
        fenetre.appliquerTheme(*sombre);
    return fenetre.createComponentSnapshot(fenetre.getLocalBounds(), true, echelle);
}
