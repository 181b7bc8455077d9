#pragma once

#include "console/Commande.h"

#include <array>
#include <memory>

namespace orvelle::console
{
// One member's strip: its number, track, plug-in and host, its reduction
// meter with the input level, its seven settings and its group switch.
class Bande : public juce::Component
{
public:
    explicit Bande(int numero);

    // Shows a report; repaints only what it changes.
    void montrer(const Tranche& t, bool silencieux);
    void appliquerPalette(const theme::Palette& p);

    int numero() const { return num; }
    bool estSilencieuse() const { return silence; }
    bool estSelectionnee() const { return groupe.getToggleState(); }
    const Tranche& tranche() const { return derniere; }
    // The name a screen reader and the strip give the member: its track, or a mark for none.
    juce::String nomPiste() const;

    std::array<std::unique_ptr<Commande>, nombreReglages> commandes;
    juce::ToggleButton groupe;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Where a setting's control and the group switch sit in a strip.
    static juce::Point<int> positionCommande(size_t indice);
    static juce::Rectangle<int> zoneGroupe();

    static constexpr int hauteur = 66;
    static constexpr int largeur = 1000;

private:
    juce::Rectangle<int> zoneMesure() const;
    juce::Rectangle<int> zoneTextes() const;

    const int num;
    Tranche derniere;
    bool silence = false;
    double reductionAffichee = 0.0, entreeAffichee = -150.0;
    bool mesureAffichee = false;
    const theme::Palette* palette = &theme::paletteSombre;

    JUCE_DECLARE_NON_COPYABLE(Bande)
};
} // namespace orvelle::console
