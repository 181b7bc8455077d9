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
    bool keyPressed(const juce::KeyPress& touche) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;
    void paint(juce::Graphics& g) override;

    // A click, from the mouse, the keyboard or a screen reader: the Auto controller decides what it does.
    void cliquer();
    void majTexte();

    // The label's font height: smaller for labels of more than 12 characters.
    static float hauteurPolice(const juce::String& texte);

    QuilloraProcessor* processeur;
    juce::String texte;
    int etatAffiche = 0;
    float progressionAffichee = 0.0f;
    bool survol = false;
    bool appui = false;
    // Keyboard focus that came from the keyboard: the ring shows.
    bool anneau = false;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void montrerAnneau(bool montre);
    bool estActif() const;
    void dessinerFace(juce::Graphics& g, float largeurFace, float hauteurFace, float haut) const;
    void dessinerProgression(juce::Graphics& g, float largeurFace, float hauteurFace, float haut) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BoutonAuto)
};
