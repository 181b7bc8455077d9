#pragma once

#include "theme/Suivi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class QuilloraProcessor;

// The plug-in window: seven rotary controls, the Auto button, two needle
// meters on a faceplate and a status line, polled from the processor.
class QuilloraEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    class Bouton;
    class BoutonAuto;
    class LigneStatut;

    // JUCE asks only the component under the mouse for its tip, and under a
    // knob that is its invisible slider: a knob's tip is found by position.
    class Infobulles : public juce::TooltipWindow
    {
    public:
        Infobulles(QuilloraEditor& editeur, int delaiMs) : juce::TooltipWindow(&editeur, delaiMs), fenetre(editeur) {}
        juce::String getTipFor(juce::Component& composant) override;

    private:
        QuilloraEditor& fenetre;
    };

    explicit QuilloraEditor(QuilloraProcessor& processeur);
    ~QuilloraEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    // The host's content scale; where it gives none (1), the desktop's.
    void setScaleFactor(float echelleHote) override;
    bool keyPressed(const juce::KeyPress& touche) override;

    void appliquerTheme(bool sombre);
    void dessinerPanneau(juce::Graphics& g);
    void construireFacade();
    void avancerAiguille();
    // Asks for the needles' old and new places to be repainted once they moved visibly.
    void repeindreAiguilles();

    // The status line's text without the Auto report.
    juce::String texteStatut() const;
    // The whole status line as a screen reader reads it, the Auto report included.
    juce::String texteStatutLu() const;

    QuilloraProcessor& processeur;
    std::array<std::unique_ptr<Bouton>, 7> boutons;
    std::unique_ptr<BoutonAuto> boutonAuto;
    std::unique_ptr<LigneStatut> ligneStatut;
    juce::String rapport;
    juce::String statutPeint; // the status line's text at its last paint
    juce::Image imageFacade;
    juce::Image imageVitre;
    juce::LookAndFeel_V4 apparence;
    Infobulles infobulles;
    orvelle::theme::Suivi suivi;
    int compteurTheme = 0;
    double derniereAiguilleMs = 0.0;
    float aiguilleDb = 0.0f;
    float aiguillePeinte = 0.0f; // the reduction of the needles last asked for
    // Per meter, left then right: where needle pixels may be on screen, the
    // needle of aiguillePeinte's and any an exposure or full paint left.
    std::array<juce::Rectangle<int>, 2> zonesAiguillesAffichees;
    juce::Rectangle<int> zoneEntete, zonePanneau, zoneCadranGauche, zoneCadranDroit, zoneStatut;

private:
    // The faceplate and the glass resampled once to a display scale, so that
    // painting them is a copy.
    struct ImagesAffichees
    {
        float echelle = 0.0f;
        juce::Image facade, vitre;
    };

    void dessinerEntete(juce::Graphics& g);
    void dessinerStatut(juce::Graphics& g);
    bool aiguilleDeplaceeVisiblement() const;
    std::array<juce::Rectangle<int>, 2> cadrans() const { return { zoneCadranGauche, zoneCadranDroit }; }
    void noterAiguillesPeintes(const juce::Graphics& g);
    const ImagesAffichees& imagesA(float echelle);

    ImagesAffichees imagesAffichees;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuilloraEditor)
};

// The status line for a screen reader: the window paints it, this reads it.
class QuilloraEditor::LigneStatut : public juce::Component
{
public:
    explicit LigneStatut(QuilloraEditor& e);

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    QuilloraEditor& editeur;
};
