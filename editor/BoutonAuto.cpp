/*
 * Draws the Auto button and passes its clicks to the controller held by the processor. majTexte
 * copies the controller's state, progress and label into the button's own fields, and painting
 * reads only that copy, so majTexte must be called again for the display to follow a capture.
 * Mouse, keyboard and screen reader all end in cliquer, which refreshes the copy at once. The
 * label and the progress bar derive from the same ratio of samples written to capture length.
 */
#include "editor/BoutonAuto.h"

#include "autoreglage/Texte.h"
#include "editor/Bouton.h"
#include "plugin/QuilloraProcessor.h"
#include "theme/Palette.h"

#include <cmath>

namespace
{
using Etat = orvelle::autoreglage::Auto::Etat;

constexpr float dureeEcouteS = 6.0f;
// Smaller advances are not worth a repaint: 0.003 of six seconds is 18 ms.
constexpr float seuilProgression = 0.003f;

using orvelle::autoreglage::utf8;

float progression(const orvelle::autoreglage::Auto& reglage)
{
    const int longueur = reglage.getLongueurCapture();
    // A length of zero counts as no progress, which also avoids dividing by zero.
    return longueur > 0 ? static_cast<float>(reglage.getEcrits()) / static_cast<float>(longueur) : 0.0f;
}

juce::String libelle(const orvelle::autoreglage::Auto& reglage)
{
    switch (reglage.getEtat())
    {
        case Etat::ecoute:
        {
            // Rounded up, so the countdown starts at 6 and shows 1 until the end: half way gives
            // 3, and 0.9 gives 0.6, shown as 1. Only a full capture gives 0, and the label then
            // announces the calculation even before the state changes.
            const int secondes = static_cast<int>(std::ceil((1.0f - progression(reglage)) * dureeEcouteS));
            if (secondes <= 0)
                return utf8("CALCUL\xe2\x80\xa6");
            // The literal is split because C is a hexadecimal digit and would be read as part of
            // the escape before it. Until something has been written, the label asks for playback
            // instead.
            if (reglage.getEcrits() > 0)
                return utf8("\xc3\x89" "COUTE\xe2\x80\xa6 ") + juce::String(secondes) + " s";
            return utf8("LANCE LA LECTURE\xe2\x80\xa6");
        }
        case Etat::calcul:
            return utf8("CALCUL\xe2\x80\xa6");
        case Etat::applique:
            return "ANNULER L'AUTO";
        case Etat::repos:
        case Etat::echec:
            break;
    }
    return "AUTO";
}
} // namespace

// The pointer is kept as is, and majTexte and cliquer dereference it without a test: it must be
// non-null and outlive the button.
QuilloraEditor::BoutonAuto::BoutonAuto(QuilloraProcessor* p) : processeur(p) { setWantsKeyboardFocus(true); }

QuilloraEditor::BoutonAuto::~BoutonAuto() = default;

void QuilloraEditor::BoutonAuto::majTexte()
{
    const auto& reglage = processeur->autoReglage;
    const auto nouveau = libelle(reglage);
    const int etat = reglage.getEtat();
    const float avance = reglage.getEtat() == Etat::ecoute ? progression(reglage) : 0.0f;
    // Progress is compared with the last value shown, not the last one read, so slow advances add
    // up until they pass the threshold.
    if (nouveau == texte && etat == etatAffiche && std::abs(avance - progressionAffichee) <= seuilProgression)
        return;
    etatAffiche = etat;
    progressionAffichee = avance;
    // A screen reader is told only when the words change, not at each step of the bar. The handler
    // may not exist yet, hence the test.
    if (nouveau != texte)
    {
        texte = nouveau;
        setTitle(texte);
        if (auto* acces = getAccessibilityHandler())
            acces->notifyAccessibilityEvent(juce::AccessibilityEvent::titleChanged);
    }
    repaint();
}

void QuilloraEditor::BoutonAuto::mouseEnter(const juce::MouseEvent&)
{
    survol = true;
    repaint();
}

void QuilloraEditor::BoutonAuto::mouseExit(const juce::MouseEvent&)
{
    survol = false;
    repaint();
}

void QuilloraEditor::BoutonAuto::mouseDown(const juce::MouseEvent&)
{
    appui = true;
    repaint();
}

void QuilloraEditor::BoutonAuto::mouseUp(const juce::MouseEvent& e)
{
    appui = false;
    // Acts on release, and only inside the button, so dragging off before letting go cancels the
    // click.
    if (getLocalBounds().contains(e.getPosition()))
        cliquer();
    majTexte();
    // Needed even when majTexte finds nothing new, because the face must come back up.
    repaint();
}

void QuilloraEditor::BoutonAuto::cliquer()
{
    processeur->autoReglage.cliquer(&processeur->gestes);
    majTexte();
}

bool QuilloraEditor::BoutonAuto::keyPressed(const juce::KeyPress& touche)
{
    // The comparison includes modifiers, so Ctrl+Space, for example, is left to others.
    if (touche != juce::KeyPress::spaceKey && touche != juce::KeyPress::returnKey)
        return false;
    cliquer();
    return true;
}

void QuilloraEditor::BoutonAuto::focusGained(FocusChangeType cause) { montrerAnneau(cause == focusChangedByTabKey); }

void QuilloraEditor::BoutonAuto::focusLost(FocusChangeType) { montrerAnneau(false); }

void QuilloraEditor::BoutonAuto::montrerAnneau(bool montre)
{
    if (montre == anneau)
        return;
    anneau = montre;
    repaint();
}

std::unique_ptr<juce::AccessibilityHandler> QuilloraEditor::BoutonAuto::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press, [this] { cliquer(); }));
}

float QuilloraEditor::BoutonAuto::hauteurPolice(const juce::String& texte)
{
    constexpr int longueurMax = 12;
    // Counts characters, not bytes: the countdown label has 11 and keeps 12.5, while "ANNULER
    // L'AUTO" has 14 and drops to 10.5.
    return texte.length() <= longueurMax ? 12.5f : 10.5f;
}

bool QuilloraEditor::BoutonAuto::estActif() const
{
    // Tests the copied state, so the face always matches the label painted with it.
    return etatAffiche == Etat::ecoute || etatAffiche == Etat::calcul || etatAffiche == Etat::applique;
}

void QuilloraEditor::BoutonAuto::dessinerFace(juce::Graphics& g, float W2, float H2, float y0) const
{
    const float milieu = W2 / 2.0f + 4.0f;
    juce::Colour haut, bas;
    if (estActif())
    {
        // The glow extends 2 pixels past the face on each side, so it must be filled before the
        // face.
        g.setColour(juce::Colour(0xffe0193f).withAlpha(static_cast<juce::uint8>(89)));
        g.fillRoundedRectangle(2.0f, y0 - 2.0f, W2 + 4.0f, H2 + 4.0f, 4.0f);
        haut = juce::Colour(0xffff6b81);
        bas = juce::Colour(0xffd4143a);
    }
    else
    {
        haut = juce::Colour(survol ? 0xff8f1830 : 0xff7a1428);
        bas = juce::Colour(0xff4f0511);
    }
    g.setGradientFill({ haut, milieu, y0, bas, milieu, y0 + H2, false });
    g.fillRoundedRectangle(4.0f, y0, W2, H2, 3.0f);

    constexpr float retraitReflet = 6.0f;
    // A narrower face would give the highlight a width of zero or less.
    if (W2 > retraitReflet)
    {
        const int alpha = estActif() ? 89 : survol ? 71 : 46;
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(alpha)));
        g.fillRect(7.0f, std::floor(y0) + 1.0f, W2 - retraitReflet, 1.0f);
    }
}

void QuilloraEditor::BoutonAuto::dessinerProgression(juce::Graphics& g, float W2, float H2, float y0) const
{
    // The track is inset 6 pixels from each side of the face and ends 3 above its bottom. With W2
    // = 112 it is 100 wide, and a progress of 0.25 fills 25.
    const float bw = std::max(W2 - 12.0f, 0.0f);
    const float bh = std::min(H2, 5.0f);
    const float by = y0 + H2 - bh - 3.0f;
    g.setColour(juce::Colour(0xff6b0718).withAlpha(static_cast<juce::uint8>(204)));
    g.fillRoundedRectangle(10.0f, by, bw, bh, 1.5f);
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(230)));
    g.fillRoundedRectangle(10.0f, by, std::max(bw * juce::jlimit(0.0f, 1.0f, progressionAffichee), 0.0f), bh, 1.5f);
}

void QuilloraEditor::BoutonAuto::paint(juce::Graphics& g)
{
    // The margins leave room for the shadow, drawn 2 pixels lower than the frame. The clamps here
    // and below keep sizes from going negative in a tiny button.
    const float W = static_cast<float>(std::max(getWidth() - 2, 0));
    const float H = static_cast<float>(std::max(getHeight() - 4, 0));

    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(128)));
    g.fillRoundedRectangle(1.0f, 3.0f, W, H, 5.0f);
    g.setColour(juce::Colour(0xff0b0b0d));
    g.fillRoundedRectangle(1.0f, 1.0f, W, H, 5.0f);
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(26)));
    g.drawRoundedRectangle(0.5f, 0.5f, W + 1.0f, H + 1.0f, 5.5f, 1.0f);

    const float W2 = std::max(W - 6.0f, 0.0f);
    const float H2 = std::max(H - 6.0f, 0.0f);
    // Pressing moves the face, bar and label down one pixel together, while the frame stays.
    const float y0 = appui ? 5.0f : 4.0f;
    dessinerFace(g, W2, H2, y0);

    const bool ecoute = etatAffiche == Etat::ecoute;
    if (ecoute)
        dessinerProgression(g, W2, H2, y0);

    constexpr float reserveBarre = 6.0f;
    constexpr float compressionMin = 0.8f;
    g.setColour(estActif() ? juce::Colours::white : juce::Colour(0xffece6da));
    g.setFont(policeEspacee(hauteurPolice(texte)));
    // While listening, the text box loses 6 pixels at the bottom, which lifts the centred label by
    // 3 to make room for the bar.
    const int hauteurTexte = std::max(static_cast<int>(ecoute ? H2 - reserveBarre : H2), 0);
    g.drawFittedText(texte, 4, static_cast<int>(y0), static_cast<int>(W2), hauteurTexte, juce::Justification::centred, 1,
                     compressionMin);

    // Drawn last, along the frame's own outline, so that nothing covers it.
    if (anneau)
    {
        constexpr float epaisseurAnneau = 2.0f;
        g.setColour(juce::Colour(orvelle::theme::accent));
        g.drawRoundedRectangle(1.0f, 1.0f, W, H, 5.0f, epaisseurAnneau);
    }
}
