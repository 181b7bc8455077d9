#pragma once

#include "editor/QuilloraEditor.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

// Signed decibel text with a decimal comma: "+3,5", "−18,0", "0,0".
juce::String texteDb(double x);

// The letter-spaced bold caption font of the controls, the Auto button and the faceplate.
juce::Font policeEspacee(float hauteur);

// Width of the bounding box of a text laid out on one line in a font.
float largeurTexte(const juce::Font& police, const juce::String& texte);

// The point at radius r and angle a (radians, clockwise from straight up) around c.
juce::Point<float> pointPolaire(juce::Point<float> c, float r, float a);

// The knob body, pointer at angle `angle`.
void dessinerBouton(juce::Graphics& g, juce::Point<float> centre, float rayon, float angle);

// Knob centres in panel coordinates, in the order of the editor's controls:
// threshold, ratio, attack, release, makeUp, mix, scHpf.
inline constexpr std::array<juce::Point<float>, 7> centresBoutons { {
    { 149.0f, 284.0f }, { 538.0f, 116.0f }, { 686.0f, 116.0f }, { 834.0f, 116.0f },
    { 349.0f, 284.0f }, { 538.0f, 284.0f }, { 686.0f, 284.0f } } };

// A rotary control: an invisible slider bound to a parameter takes the mouse,
// the control paints the knob and the value line; its scale is drawn into the
// faceplate by dessinerEchelle.
class QuilloraEditor::Bouton : public juce::Component, public juce::SettableTooltipClient
{
public:
    struct Graduation
    {
        double valeur;
        const char* texte;
    };

    Bouton(juce::AudioProcessorValueTreeState& etat, const juce::String& parameterID, const char* etiquette,
           std::vector<Graduation> graduations, std::function<juce::String(double)> formater);
    ~Bouton() override;

    void resized() override;
    void paint(juce::Graphics& g) override;
    void focusOfChildComponentChanged(FocusChangeType cause) override;

    // The value a key gives the focused knob; none for a key the knob leaves to others.
    std::optional<double> valeurPourTouche(const juce::KeyPress& touche) const;
    // Applies a key as one host gesture; false when the key is not the knob's.
    bool appliquerTouche(const juce::KeyPress& touche);

    // Caption, marks and mark labels around a knob centre, in any graphics context.
    void dessinerEchelle(juce::Graphics& g, juce::Point<float> centre);

    // Drawing angle of a plain value: −135° at the minimum, +135° at the maximum.
    float angleDe(double valeur);
    // Angles of the minor marks that the scale draws (none when discret).
    std::vector<float> anglesMineurs();

    bool discret = false;
    juce::Slider curseur;
    std::unique_ptr<juce::SliderParameterAttachment> attache;
    juce::String etiquette;
    std::vector<Graduation> graduations;
    std::function<juce::String(double)> formater;
    // The slider has keyboard focus and it came from the keyboard: the ring shows.
    bool anneau = false;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Takes the focused slider's keys before the slider does.
    struct Clavier : juce::KeyListener
    {
        explicit Clavier(Bouton& b) : bouton(b) {}
        bool keyPressed(const juce::KeyPress& touche, juce::Component*) override { return bouton.appliquerTouche(touche); }
        Bouton& bouton;
    };
    Clavier clavier { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Bouton)
};
