#pragma once

#include "console/Bande.h"
#include "console/Pupitre.h"
#include "theme/Suivi.h"

#include <map>
#include <memory>
#include <vector>

namespace orvelle::console
{
// The console: a strip per member of the link, in member-number order, that
// follows the leader's table at most tickMs apart and redraws only what changed.
class VueConsole : public juce::Component, private juce::Timer
{
public:
    // With no source, the view shows what montrer gives it and sends nothing.
    explicit VueConsole(Pupitre* source);
    ~VueConsole() override;

    void montrer(const std::vector<Tranche>& tranches, juce::uint32 maintenant);
    void appliquerTheme(bool sombre);
    bool estSombre() const { return sombre; }

    const std::vector<std::unique_ptr<Bande>>& lireBandes() const { return bandes; }
    Bande* bande(int numero) const;

    // The controls in Tab order: every member's settings in host order, member after member, then the group switches.
    std::vector<juce::Component*> ordreTabulation() const;

    // Where the rang-th strip's setting and group switch are in the view scrolled to its top: where a hand reaches them.
    static juce::Point<int> centreReglage(int rang, size_t indice);
    static juce::Point<int> centreGroupe(int rang);

    // How many times the view has read the member table: at most once a tick, whatever the members send.
    juce::uint32 lectures() const { return nombreLectures; }

    // Where a setting goes; by default to the source's member.
    std::function<void(int numero, const juce::String& parametre, double brut)> envoyer;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& touche) override;
    void mouseDown(const juce::MouseEvent& e) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    static constexpr int tickMs = 33; // the redraw rate's bound, whatever the members send
    static constexpr int marge = 8, hauteurEntete = 40;
    static constexpr int largeurDefaut = Bande::largeur + 2 * marge + 10;
    static constexpr int hauteurDefaut = hauteurEntete + 6 * Bande::hauteur + 2 * marge;

private:
    void timerCallback() override;
    void suivreSource();
    void marquerSilences(juce::uint32 maintenant);
    void placerBandes();
    void relier(Bande& b);
    void debutGeste(Bande& b, size_t indice);
    void envoiGeste(Bande& b, size_t indice, double depuis, double vers);
    void rendreVisible(Bande& b);
    juce::String texteEtat() const;

    Pupitre* source;
    juce::uint32 generationVue = 0;
    juce::uint32 nombreLectures = 0;
    bool vueAJour = false;
    bool ecoutait = true;
    juce::Viewport defilement;
    juce::Component contenu;
    std::vector<std::unique_ptr<Bande>> bandes;

    // The group members' values when a gesture began, and what was last sent to each.
    struct Suiveur
    {
        double base, envoyee;
    };
    std::map<int, Suiveur> groupe;

    bool sombre;
    theme::Suivi suivi;
    int ticksDepuisTheme = 0;
    juce::String etatPeint;

    JUCE_DECLARE_NON_COPYABLE(VueConsole)
};
} // namespace orvelle::console
