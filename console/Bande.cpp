/*
 * Draws one group member's row and keeps it in step with the member's reports. montrer takes each
 * report, stores it in derniere and asks for a repaint of just the text or meter area whose shown
 * content changed; paint then works from derniere and the rounded meter values. The setting
 * controls are child components that receive their own part of the report by index, so
 * parametres::table and the report's reglages must be in the same order. Colours come through
 * appliquerPalette, which passes them on to the children.
 */
#include "console/Bande.h"

#include <cmath>

namespace orvelle::console
{
namespace
{
constexpr float opaciteSilence = 0.45f;
constexpr double reductionPleineEchelle = 20.0; // dB
constexpr double entreeBasEchelle = -60.0;       // dBFS
constexpr double resolutionAffichage = 0.1;      // dB: finer changes are not redrawn
constexpr int debutCommandes = 404;
constexpr int margeDroite = 10; // keeps the group's label clear of the strip's rounded edge
const juce::String sansPiste = juce::String(juce::CharPointer_UTF8("\xe2\x80\x94")); // em dash
const juce::String tiret = juce::String(juce::CharPointer_UTF8(" \xe2\x80\x94 "));
const juce::String point = juce::String(juce::CharPointer_UTF8(" \xc2\xb7 "));

// Rounds to the displayed 0.1 dB step, so 3.12 and 3.14 both become 3.1 and compare equal in
// montrer, which then skips the repaint.
double arrondiAffiche(double x) { return std::round(x / resolutionAffichage) * resolutionAffichage; }

juce::String texteDbVirgule(double x, const char* unite)
{
    return juce::String(juce::CharPointer_UTF8(parametres::texteDecibels(x).c_str())) + " " + unite;
}
} // namespace

Bande::Bande(int n) : num(n)
{
    for (size_t i = 0; i < commandes.size(); ++i)
    {
        commandes[i] = std::make_unique<Commande>(parametres::table[i]);
        addAndMakeVisible(*commandes[i]);
    }
    groupe.setButtonText(juce::String(juce::CharPointer_UTF8("Groupe")));
    groupe.setTooltip(juce::String(juce::CharPointer_UTF8("R\xc3\xa9gler ce membre avec les autres membres du groupe")));
    addAndMakeVisible(groupe);
    derniere.numero = n;
    // Must follow the creation of the controls: setSize calls resized, which dereferences each of
    // them.
    setSize(largeur, hauteur);
}

juce::String Bande::nomPiste() const { return derniere.piste.isNotEmpty() ? derniere.piste : sansPiste; }

void Bande::montrer(const Tranche& t, bool silencieux)
{
    const bool textesChanges = t.piste != derniere.piste || t.plugin != derniere.plugin || t.version != derniere.version
                               || t.logiciel != derniere.logiciel;
    // The comparison above needs the previous report and nomPiste below reads the new one, so the
    // assignment has to stay between them.
    derniere = t;
    if (textesChanges)
    {
        repaint(zoneTextes());
        groupe.setTitle(nomPiste() + tiret + "Groupe");
    }
    // Runs even for an unchanged report, because Commande::montrer is also where a control stops
    // waiting for a value it asked for.
    for (size_t i = 0; i < commandes.size(); ++i)
        commandes[i]->montrer(t.reglages[i], nomPiste() + tiret + t.reglages[i].nom);

    const double reduction = arrondiAffiche(t.reduction), entree = arrondiAffiche(t.entree);
    if (t.mesure != mesureAffichee || reduction != reductionAffichee || entree != entreeAffichee)
    {
        mesureAffichee = t.mesure;
        reductionAffichee = reduction;
        entreeAffichee = entree;
        repaint(zoneMesure());
    }
    if (silencieux != silence)
    {
        silence = silencieux;
        setAlpha(silence ? opaciteSilence : 1.0f);
    }
}

void Bande::appliquerPalette(const theme::Palette& p)
{
    // Only the address is kept, so the palette must outlive the strip.
    palette = &p;
    for (auto& c : commandes)
        c->appliquerPalette(p);
    groupe.setColour(juce::ToggleButton::textColourId, juce::Colour(p.textePrincipal));
    groupe.setColour(juce::ToggleButton::tickColourId, juce::Colour(theme::accent));
    groupe.setColour(juce::ToggleButton::tickDisabledColourId, juce::Colour(p.texteSecondaire));
    repaint();
}

// Must contain the texts paint draws on the left, as a change of text repaints no more than this:
// the track name ends at 56 + 190 = 246, inside 250.
juce::Rectangle<int> Bande::zoneTextes() const { return { 0, 0, 250, hauteur }; }
juce::Rectangle<int> Bande::zoneMesure() const { return { 256, 8, 152, hauteur - 16 }; }

juce::Point<int> Bande::positionCommande(size_t indice) { return { debutCommandes + static_cast<int>(indice) * Commande::largeur, 4 }; }

juce::Rectangle<int> Bande::zoneGroupe()
{
    // With seven settings x is 404 + 7 * 72 + 4 = 912, which leaves 1000 - 10 - 912 = 78 pixels
    // for the switch; wider controls would eat into it.
    const int x = debutCommandes + nombreReglages * Commande::largeur + 4;
    return { x, (hauteur - 24) / 2, largeur - margeDroite - x, 24 };
}

void Bande::resized()
{
    for (size_t i = 0; i < commandes.size(); ++i)
        commandes[i]->setTopLeftPosition(positionCommande(i));
    groupe.setBounds(zoneGroupe());
}

void Bande::paint(juce::Graphics& g)
{
    const auto fond = juce::Colour(palette->fond);
    const auto texte = juce::Colour(palette->textePrincipal);
    const auto secondaire = juce::Colour(palette->texteSecondaire);

    g.setColour(fond.interpolatedWith(texte, 0.06f));
    g.fillRoundedRectangle(getLocalBounds().reduced(2, 2).toFloat(), 5.0f);

    g.setColour(texte);
    g.setFont(juce::Font(20.0f, juce::Font::bold));
    g.drawText(juce::String(num), juce::Rectangle<int>(8, 0, 40, hauteur), juce::Justification::centred, false);

    g.setFont(juce::Font(15.0f, juce::Font::bold));
    g.setColour(derniere.piste.isNotEmpty() ? texte : secondaire);
    g.drawText(nomPiste(), juce::Rectangle<int>(56, 12, 190, 20), juce::Justification::centredLeft, true);
    g.setFont(juce::Font(11.5f));
    g.setColour(secondaire);
    g.drawText(derniere.plugin + " " + derniere.version, juce::Rectangle<int>(56, 32, 190, 14), juce::Justification::centredLeft, true);
    g.drawText(derniere.logiciel, juce::Rectangle<int>(56, 46, 190, 14), juce::Justification::centredLeft, true);

    // Gain reduction grows from the left over 20 dB; the input level, thinner, over 60 dB.
    const auto zone = zoneMesure();
    const auto barre = juce::Rectangle<int>(zone.getX(), zone.getY() + 14, zone.getWidth(), 10).toFloat();
    const auto barreEntree = juce::Rectangle<int>(zone.getX(), zone.getY() + 34, zone.getWidth(), 4).toFloat();
    g.setColour(texte.withAlpha(0.12f));
    g.fillRect(barre);
    g.fillRect(barreEntree);
    if (mesureAffichee)
    {
        // 5 dB of reduction fills 5 / 20, a quarter of the bar; the limit keeps more than 20 dB
        // within it.
        const auto partReduction = static_cast<float>(juce::jlimit(0.0, 1.0, reductionAffichee / reductionPleineEchelle));
        // -15 dBFS fills 1 - 15 / 60 = 0.75 of the bar; -60 and below, such as the initial -150,
        // leave it empty, and a level above 0 fills it.
        const auto partEntree = static_cast<float>(juce::jlimit(0.0, 1.0, 1.0 - entreeAffichee / entreeBasEchelle));
        g.setColour(juce::Colour(theme::accent));
        g.fillRect(barre.withWidth(barre.getWidth() * partReduction));
        g.setColour(secondaire);
        g.fillRect(barreEntree.withWidth(barreEntree.getWidth() * partEntree));
    }
    g.setFont(juce::Font(11.0f));
    g.setColour(texte);
    const auto texteReduction = mesureAffichee ? texteDbVirgule(-reductionAffichee, "dB") : sansPiste;
    g.drawText("GR " + texteReduction, zone.withHeight(13), juce::Justification::centredLeft, false);
    g.setColour(secondaire);
    const auto texteEntree = mesureAffichee ? texteDbVirgule(entreeAffichee, "dBFS") : sansPiste;
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the e would be read as part of the escape.
    g.drawText(juce::String(juce::CharPointer_UTF8("entr\xc3\xa9" "e ")) + texteEntree,
               juce::Rectangle<int>(zone.getX(), zone.getY() + 39, zone.getWidth(), 12), juce::Justification::centredLeft, false);
}
} // namespace orvelle::console
