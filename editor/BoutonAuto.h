#pragma once

#include "editor/QuilloraEditor.h"

// The Auto setting's push-button: mirrors the processor's Auto state in its
// label, face and progress bar, and hands every click to the Auto controller.
class QuilloraEditor::BoutonAuto : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit BoutonAuto(QuilloraProcessor* processeur);
    ~BoutonAuto() override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    void majTexte();

    // The label's font height: smaller for labels of more than 12 characters.
    static float hauteurPolice(const juce::String& texte);

    QuilloraProcessor* processeur;
    juce::String texte;
    int etatAffiche = 0;
    float progressionAffichee = 0.0f;
    bool survol = false;
    bool appui = false;

private:
    bool estActif() const;
    void dessinerFace(juce::Graphics& g, float largeurFace, float hauteurFace, float haut) const;
    void dessinerProgression(juce::Graphics& g, float largeurFace, float hauteurFace, float haut) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BoutonAuto)
};
