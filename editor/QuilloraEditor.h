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

    explicit QuilloraEditor(QuilloraProcessor& processeur);
    ~QuilloraEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    void appliquerTheme(bool sombre);
    void dessinerPanneau(juce::Graphics& g);
    void construireFacade();
    void avancerAiguille();

    // The status line's text without the Auto report.
    juce::String texteStatut() const;

    QuilloraProcessor& processeur;
    std::array<std::unique_ptr<Bouton>, 7> boutons;
    std::unique_ptr<BoutonAuto> boutonAuto;
    juce::String rapport;
    juce::Image imageFacade;
    juce::Image imageVitre;
    juce::LookAndFeel_V4 apparence;
    juce::TooltipWindow infobulles;
    orvelle::theme::Suivi suivi;
    int compteurTheme = 0;
    double derniereAiguilleMs = 0.0;
    float aiguilleDb = 0.0f;
    juce::Rectangle<int> zoneEntete, zonePanneau, zoneCadrans, zoneCadranGauche, zoneCadranDroit, zoneStatut;

private:
    void dessinerStatut(juce::Graphics& g);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuilloraEditor)
};
