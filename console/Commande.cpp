/*
 * Shows and edits one setting that belongs to a member, so it keeps two values: reglage, the last
 * report, and demandee, the value asked for and not yet confirmed, which valeur prefers while it
 * is set. A drag goes through demander, which limits the rate, and envoyer, which calls surEnvoi;
 * keys and screen readers go through reglerDirectement, which sends at once. surDebut comes before
 * the first surEnvoi of a gesture. montrer drops demandee when a report matches it, and the timer
 * ends a wait that lasts too long and sends a held drag step.
 */
#include "console/Commande.h"

#include <cmath>

namespace orvelle::console
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float debutArc = -0.75f * pi, finArc = 0.75f * pi;
constexpr float pixelsPourLaPlage = 200.0f; // a continuous setting crosses its range in this drag
constexpr float pixelsParChoix = 24.0f;
constexpr juce::uint32 attenteMaxMs = 1500; // a member that never answers stops holding the control
constexpr float rayon = 13.0f;
const juce::String sansValeur = juce::String(juce::CharPointer_UTF8("\xe2\x80\x94")); // em dash

juce::Colour couleur(juce::uint32 argb) { return juce::Colour(argb); }
} // namespace

Commande::Commande(const parametres::Parametre& p) : param(p)
{
    setSize(largeur, hauteur);
    setWantsKeyboardFocus(false);
    setRepaintsOnMouseActivity(false);
}

Commande::~Commande() { stopTimer(); }

juce::Rectangle<float> Commande::zoneBouton()
{
    return juce::Rectangle<float>(2.0f * rayon, 2.0f * rayon).withCentre(centreBouton());
}

void Commande::montrer(const Reglage& r, const juce::String& nouveauTitre)
{
    // Compared before reglage is overwritten; the repaint and the accessibility event below depend
    // on the difference from the previous report.
    const bool change = r.present != reglage.present || r.brut != reglage.brut || r.texte != reglage.texte || r.nom != reglage.nom;
    reglage = r;
    if (nouveauTitre != titre)
    {
        titre = nouveauTitre;
        setTitle(titre);
    }
    setWantsKeyboardFocus(reglage.present);
    // The member has answered with the value asked for; or, when it keeps another, the control shows
    // that one once the gesture has rested long enough for an answer.
    if (demandee && ! glisse && (reglage.brut == *demandee || juce::Time::getMillisecondCounter() - demandeeLe > attenteMaxMs))
        demandee.reset();
    if (change)
    {
        repaint();
        if (auto* acces = getAccessibilityHandler())
            acces->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
    }
}

void Commande::appliquerPalette(const theme::Palette& p)
{
    palette = &p;
    repaint();
}

double Commande::valeur() const { return demandee ? *demandee : reglage.brut; }

juce::String Commande::texteAffiche() const
{
    if (! reglage.present)
        return sansValeur;
    if (demandee)
        return juce::String(juce::CharPointer_UTF8(parametres::texteAffiche(param, *demandee).c_str()));
    return reglage.texte;
}

void Commande::paint(juce::Graphics& g)
{
    const auto texte = couleur(palette->textePrincipal);
    const auto secondaire = couleur(palette->texteSecondaire);
    const float opacite = reglage.present ? 1.0f : 0.4f;

    g.setColour(secondaire.withMultipliedAlpha(opacite));
    g.setFont(juce::Font(10.0f));
    g.drawText(reglage.nom, juce::Rectangle<float>(0.0f, 0.0f, largeur, 13.0f), juce::Justification::centred, true);

    const auto zone = zoneBouton();
    const auto centre = zone.getCentre();
    // A quarter of the range gives -135 + 0.25 * 270 = -67.5 degrees from the top. The limit below
    // keeps a reported value outside the range on the track.
    const float proportion = static_cast<float>((valeur() - param.debut) / (param.fin - param.debut));
    const float angle = debutArc + juce::jlimit(0.0f, 1.0f, proportion) * (finArc - debutArc);

    juce::Path piste;
    piste.addCentredArc(centre.x, centre.y, rayon, rayon, 0.0f, debutArc, finArc, true);
    g.setColour(texte.withAlpha(0.18f * opacite));
    g.strokePath(piste, juce::PathStrokeType(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    if (reglage.present)
    {
        juce::Path arc;
        arc.addCentredArc(centre.x, centre.y, rayon, rayon, 0.0f, debutArc, angle, true);
        g.setColour(couleur(theme::accent));
        g.strokePath(arc, juce::PathStrokeType(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        const auto bout = centre.getPointOnCircumference(rayon - 5.0f, angle);
        g.setColour(texte);
        g.drawLine({ centre, bout }, 2.0f);
    }

    g.setColour(texte.withMultipliedAlpha(opacite));
    g.setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(), 10.5f, juce::Font::plain));
    g.drawText(texteAffiche(), juce::Rectangle<float>(0.0f, hauteur - 14.0f, largeur, 14.0f), juce::Justification::centred, true);

    if (anneau)
    {
        g.setColour(couleur(theme::accent));
        g.drawEllipse(zone.expanded(4.0f), 1.5f);
    }
}

void Commande::mouseDown(const juce::MouseEvent&)
{
    if (! reglage.present)
        return;
    glisse = true;
    depart = valeur();
    // Counting the start value as sent means that a press alone, or a drag too short to change the
    // value, sends nothing.
    envoyee = depart;
    // Backdated by the whole interval so that the first change of a drag goes out at once.
    envoyeeLe = juce::Time::getMillisecondCounter() - envoiMinMs;
    if (surDebut)
        surDebut(*this);
}

void Commande::mouseDrag(const juce::MouseEvent& e)
{
    if (! glisse)
        return;
    const float montee = static_cast<float>(-e.getDistanceFromDragStartY());
    // The offset is taken from depart, not from the last step, so rounding does not add up. 100
    // pixels up cross half the range; for a choice, 30 pixels are round(1.25) = 1 step.
    const double ecart = param.estChoix() ? std::round(montee / pixelsParChoix)
                                          : montee / pixelsPourLaPlage * (param.fin - param.debut);
    demander(valeurLegale(param, depart + ecart));
}

// A step still held in enSuspens is left for the timer to send, so the final position of a quick
// drag is not lost.
void Commande::mouseUp(const juce::MouseEvent&) { glisse = false; }

void Commande::demander(double vers)
{
    if (! demandee || *demandee != vers)
    {
        demandee = vers;
        repaint();
    }
    demandeeLe = juce::Time::getMillisecondCounter();
    // Back on the last value sent: the held step is cancelled, or the timer would send a value the
    // drag has already left.
    if (vers == envoyee)
    {
        enSuspens.reset();
        return;
    }
    if (juce::Time::getMillisecondCounter() - envoyeeLe >= static_cast<juce::uint32>(envoiMinMs))
        envoyer(vers);
    else
        enSuspens = vers;
    // Restarting puts off the callback during a steady drag, but then this method sends by itself
    // once 50 ms have passed. The timer covers a drag that pauses: one step sent at 0 ms, the next
    // held at 20, then sent by the callback at about 70.
    startTimer(envoiMinMs);
}

// vers is taken by value because the timer passes *enSuspens, which the first line clears.
void Commande::envoyer(double vers)
{
    enSuspens.reset();
    envoyee = vers;
    envoyeeLe = juce::Time::getMillisecondCounter();
    if (surEnvoi)
        surEnvoi(*this, depart, vers);
}

void Commande::timerCallback()
{
    const auto maintenant = juce::Time::getMillisecondCounter();
    if (enSuspens && maintenant - envoyeeLe >= static_cast<juce::uint32>(envoiMinMs))
        envoyer(*enSuspens);
    // A wait does not expire during a drag or while a step is still to be sent; once it does,
    // valeur falls back to the last report.
    if (demandee && ! glisse && ! enSuspens && maintenant - demandeeLe > attenteMaxMs)
    {
        demandee.reset();
        repaint();
    }
    if (! enSuspens && ! demandee)
        stopTimer();
}

// Calls neither surDebut nor surEnvoi, so a move received from the group does not start another
// one.
void Commande::attendre(double vers)
{
    demandee = vers;
    demandeeLe = juce::Time::getMillisecondCounter();
    repaint();
    startTimer(envoiMinMs);
}

void Commande::reglerDirectement(double voulue)
{
    if (! reglage.present)
        return;
    const double vers = valeurLegale(param, voulue);
    // Every target lies on a step, so less than half a step away is no change, and nothing is sent.
    if (std::abs(vers - valeur()) < param.pas / 2.0)
        return;
    // Read before attendre, after which valeur returns the new target and surEnvoi would get the
    // same value twice.
    depart = valeur();
    if (surDebut)
        surDebut(*this);
    attendre(vers);
    envoyee = vers;
    envoyeeLe = juce::Time::getMillisecondCounter();
    if (surEnvoi)
        surEnvoi(*this, depart, vers);
}

bool Commande::keyPressed(const juce::KeyPress& touche)
{
    if (! reglage.present)
        return false;
    // Starts from valeur, so quick repeated presses build on the value asked for rather than on a
    // report that lags behind.
    const auto voulue = valeurPourTouche(param, valeur(), touche);
    if (! voulue)
        return false;
    reglerDirectement(*voulue);
    return true;
}

void Commande::focusGained(FocusChangeType cause)
{
    anneau = cause != focusChangedByMouseClick;
    repaint();
    if (surFocus)
        surFocus(*this);
}

void Commande::focusLost(FocusChangeType)
{
    if (! anneau)
        return;
    anneau = false;
    repaint();
}

std::unique_ptr<juce::AccessibilityHandler> Commande::createAccessibilityHandler()
{
    struct Valeur : juce::AccessibilityValueInterface
    {
        explicit Valeur(Commande& c) : commande(c) {}
        bool isReadOnly() const override { return ! commande.estPresent(); }
        double getCurrentValue() const override { return commande.valeur(); }
        juce::String getCurrentValueAsString() const override { return commande.texteAffiche(); }
        // Takes the same path as a key press, so a screen reader's value is made legal, opens a
        // gesture and is sent.
        void setValue(double v) override { commande.reglerDirectement(v); }
        void setValueAsString(const juce::String& texte) override { setValue(texte.getDoubleValue()); }
        AccessibleValueRange getRange() const override
        {
            const auto& p = commande.parametre();
            return { { p.debut, p.fin }, p.pas };
        }
        Commande& commande;
    };
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::slider, juce::AccessibilityActions {},
                                                        juce::AccessibilityHandler::Interfaces { std::make_unique<Valeur>(*this) });
}
} // namespace orvelle::console
