#pragma once

#include "console/Tranches.h"
#include "theme/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace orvelle::console
{
// A compact control for one setting of one member. It shows what the member
// reported; turning it shows the value asked for and sends it, a step at a
// time and at most every envoiMinMs, until the member's next report.
class Commande : public juce::Component, private juce::Timer
{
public:
    explicit Commande(const parametres::Parametre& p);
    ~Commande() override;

    // The member's latest report of this setting, and the title a screen reader reads.
    void montrer(const Reglage& r, const juce::String& titre);
    void appliquerPalette(const theme::Palette& p);

    // The value the control shows: the one asked for while it waits, else the member's.
    double valeur() const;
    const parametres::Parametre& parametre() const { return param; }
    bool estPresent() const { return reglage.present; }

    // A gesture begins (press or key): the group takes its starting values.
    std::function<void(Commande&)> surDebut;
    // A value to send; `depuis` is the value when the gesture began.
    std::function<void(Commande&, double depuis, double vers)> surEnvoi;
    std::function<void(Commande&)> surFocus;

    // Shows a value asked for by a group move from another strip.
    void attendre(double vers);
    // Sets a value as a screen reader or a key does: one gesture, one send.
    void reglerDirectement(double vers);

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& touche) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

    static constexpr int envoiMinMs = 50;
    static constexpr int largeur = 72, hauteur = 58;
    static juce::Point<float> centreBouton() { return { largeur / 2.0f, 29.0f }; }
    static juce::Rectangle<float> zoneBouton();

private:
    void timerCallback() override;
    void demander(double vers); // while dragging
    void envoyer(double vers);
    juce::String texteAffiche() const;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    const parametres::Parametre& param;
    Reglage reglage;
    juce::String titre;
    const theme::Palette* palette = &theme::paletteSombre;

    std::optional<double> demandee; // asked for, not yet reported back
    juce::uint32 demandeeLe = 0;
    bool glisse = false;
    double depart = 0.0; // the value when the drag began
    double envoyee = 0.0; // the last value sent
    juce::uint32 envoyeeLe = 0;
    std::optional<double> enSuspens; // a drag step held back by envoiMinMs
    bool anneau = false;

    JUCE_DECLARE_NON_COPYABLE(Commande)
};
} // namespace orvelle::console
