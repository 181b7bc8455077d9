#include "editor/Instantane.h"

#include "editor/QuilloraEditor.h"
#include "plugin/QuilloraProcessor.h"

juce::Image instantaneFenetre(std::optional<bool> sombre, float echelle)
{
    QuilloraProcessor processeur;
    std::unique_ptr<juce::AudioProcessorEditor> editeur(processeur.createEditor());
    auto& fenetre = dynamic_cast<QuilloraEditor&>(*editeur);
    if (sombre)
        fenetre.appliquerTheme(*sombre);
    return fenetre.createComponentSnapshot(fenetre.getLocalBounds(), true, echelle);
}
