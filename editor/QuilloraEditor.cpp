#include "editor/QuilloraEditor.h"

#include "plugin/QuilloraProcessor.h"

namespace
{
constexpr int largeur = 980;
constexpr int hauteur = 503;
const juce::Colour fond { 0xff0b0b0c };
} // namespace

QuilloraEditor::QuilloraEditor(QuilloraProcessor& processeur) : AudioProcessorEditor(processeur)
{
    setSize(largeur, hauteur);
}

void QuilloraEditor::paint(juce::Graphics& g) { g.fillAll(fond); }
