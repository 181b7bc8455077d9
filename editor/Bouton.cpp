/*
 * Paints a rotary knob and handles its keys on top of a slider that holds the value. An attachment
 * ties the slider to the parameter, its change callback repaints the control, and paint turns the
 * value into an angle for dessinerBouton, which stacks the knob's layers. Keys reach
 * appliquerTouche, which asks valeurPourTouche for a target and sets the slider, so they follow
 * the same path back to the screen. dessinerEchelle draws the scale around a centre chosen by its
 * caller and shares angleDe with paint, so marks and pointer agree.
 */
#include "editor/Bouton.h"

#include "dsp/TableParametres.h"
#include "theme/Palette.h"
#include "theme/SansDessin.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float deuxPi = juce::MathConstants<float>::twoPi;
// angleDe multiplies a proportion by the sweep and subtracts the start: 0 gives −2.356, 0.5 gives
// 0 (straight up) and 1 gives +2.356 radians.
constexpr float balayage = 4.712389f; // 3π/4 either side of straight up
constexpr float depart = 2.356194f;

const juce::Colour creme { 0xFFECE6DA };
const juce::Colour gris { 0xFFA8A29E };

// The cast selects the withAlpha overload that takes 0 to 255; the float one takes 0 to 1. Keep
// alpha in that range, since 256 would wrap to 0.
juce::Colour noir(int alpha) { return juce::Colours::black.withAlpha(static_cast<juce::uint8>(alpha)); }
juce::Colour blanc(int alpha) { return juce::Colours::white.withAlpha(static_cast<juce::uint8>(alpha)); }

juce::Line<float> rayonEntre(juce::Point<float> c, float r0, float r1, float a)
{
    return { pointPolaire(c, r0, a), pointPolaire(c, r1, a) };
}

// epaisseur counts only for an outline, which straddles the given diameter: half of the stroke
// lies outside it.
void cercle(juce::Graphics& g, juce::Point<float> c, float diametre, bool plein, float epaisseur = 0.0f)
{
    const auto zone = juce::Rectangle<float>(diametre, diametre).withCentre(c);
    if (plein)
        g.fillEllipse(zone);
    else
        g.drawEllipse(zone, epaisseur);
}

// The rounded caps reach half of epaisseur past a and b, so a stroke meant to stay inside a radius
// must stop short of it.
void traitArrondi(juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, float epaisseur)
{
    juce::Path trait;
    trait.startNewSubPath(a);
    trait.lineTo(b);
    g.strokePath(trait, { epaisseur, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
}

void arcArrondi(juce::Graphics& g, juce::Point<float> c, float r, float de, float a, float epaisseur)
{
    juce::Path arc;
    arc.addCentredArc(c.x, c.y, r, r, 0.0f, de, a, true);
    g.strokePath(arc, { epaisseur, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
}

void ombrePortee(juce::Graphics& g, juce::Point<float> c, float R)
{
    // The disc and the gradient share the radius 1.22 R, so the shadow fades to nothing exactly at
    // its rim and shows no edge.
    const juce::Point<float> s { c.x + 0.09f * R, c.y + 0.15f * R };
    juce::ColourGradient degrade(noir(158), s, noir(0), s.translated(1.22f * R, 0.0f), true);
    degrade.addColour(0.78, noir(122));
    g.setGradientFill(degrade);
    cercle(g, s, 2.44f * R, true);
}

// Takes no angle because the light is fixed: the shading stays put while stries and repereBague,
// drawn over it, show the rotation.
void bagueMoletee(juce::Graphics& g, juce::Point<float> c, float R)
{
    constexpr int segments = 96;
    constexpr float recouvrement = 0.01f;
    const juce::Colour sombre { 0xFF272729 }, clair { 0xFFF7F5EF };
    const float interieur = 0.8f * R - 0.6f;
    for (int t = 0; t < segments; ++t)
    {
        const float a0 = static_cast<float>(t) * deuxPi / segments;
        // 0.0654498 is 2π/96, the width of one sector, so it must change with segments. The
        // overlap runs under the next sector, so that antialiased edges leave no hairline gaps.
        const float a1 = a0 + 0.0654498f + recouvrement;
        const float m = (a0 + a1) / 2.0f;
        // The cosine peaks at m = −π/4, the upper left. There u is 1 and the sum below comes to
        // about 1.006, hence the clamp; on the opposite side u is 0 and about 0.13 remains.
        const float u = std::pow(0.5f * std::cos(m + 0.785f) + 0.5f, 2.6f);
        const float lumiere = juce::jlimit(0.0f, 1.0f, 0.9f * u * u + 0.1f + 0.04f * (0.5f * std::cos(m - pi) + 0.5f));
        juce::Path segment;
        segment.addCentredArc(c.x, c.y, R, R, 0.0f, a0, a1, true);
        // The inner arc runs backwards and continues the same subpath, so the outline goes out
        // along one edge and back along the other without crossing itself.
        segment.addCentredArc(c.x, c.y, interieur, interieur, 0.0f, a1, a0, false);
        segment.closeSubPath();
        g.setColour(sombre.interpolatedWith(clair, lumiere));
        g.fillPath(segment);
    }
}

void bordsBague(juce::Graphics& g, juce::Point<float> c, float R)
{
    g.setColour(noir(140));
    // Radius R − 0.45 with a stroke of 0.9 puts the outer edge exactly on R, the rim of the ring.
    cercle(g, c, 2.0f * R - 0.9f, false, 0.9f);
    g.setColour(noir(76));
    cercle(g, c, 2.0f * R - 2.6f, false, 1.0f);
}

void stries(juce::Graphics& g, juce::Point<float> c, float R, float angle)
{
    constexpr int nombre = 90;
    for (int i = 0; i < nombre; ++i)
    {
        const float a = static_cast<float>(i) * deuxPi / nombre + angle;
        // 90 is a multiple of 3, so the pattern of one dark line and two light ones closes without
        // a seam.
        g.setColour(i % 3 == 0 ? noir(26) : blanc(9));
        g.drawLine(rayonEntre(c, 0.8f * R + 0.8f, R - 1.2f, a), 0.6f);
    }
}

void repereBague(juce::Graphics& g, juce::Point<float> c, float R, float angle)
{
    g.setColour(juce::Colour(0xE6070605));
    g.drawLine(rayonEntre(c, 0.8f * R + 0.8f, R - 0.3f, angle), 1.2f);
}

void ombresChapeau(juce::Graphics& g, juce::Point<float> c, float R)
{
    // Both discs are larger than the cap's radius of 0.8 R, so a soft rim still shows once chapeau
    // covers them. The wide, faint one goes first.
    g.setColour(noir(76));
    cercle(g, c.translated(0.7f, 1.1f), 1.6f * R + 4.4f, true);
    g.setColour(noir(140));
    cercle(g, c.translated(0.5f, 0.8f), 1.6f * R + 2.0f, true);
}

// The fluted cap's outline: 24 flutes that turn with the knob.
juce::Path contourCannele(juce::Point<float> c, float R, float angle)
{
    // This gives 16 points per flute, enough for the narrow grooves to look curved.
    constexpr int points = 384;
    constexpr float cannelures = 24.0f;
    juce::Path contour;
    for (int j = 0; j <= points; ++j)
    {
        const float a = static_cast<float>(j) * deuxPi / points;
        // creux is 0 on the pointer's axis and 1 half a flute further, at angle + π/24; the 8th
        // power keeps the groove narrow. For R = 27 the radius drops there from 21.6 to 19.44.
        const float creux = std::pow(0.5f * std::cos(cannelures * (a - angle) + pi) + 0.5f, 8.0f);
        const auto p = pointPolaire(c, 0.8f * R * (1.0f - 0.1f * creux), a);
        if (j == 0)
            contour.startNewSubPath(p);
        else
            contour.lineTo(p);
    }
    contour.closeSubPath();
    return contour;
}

void traitsCannelures(juce::Graphics& g, juce::Point<float> c, float R, float angle)
{
    constexpr int nombre = 24;
    for (int j = 0; j < nombre; ++j)
    {
        // The half step lands on the grooves of contourCannele: j = 0 gives angle + π/24. Both
        // must keep the same 24 flutes and phase.
        const float a = (static_cast<float>(j) + 0.5f) * pi / 12.0f + angle;
        g.setColour(noir(184));
        traitArrondi(g, pointPolaire(c, 0.6f * R + 0.4f, a), pointPolaire(c, 0.8f * R - 0.6f, a), 0.05f * R);

        // Half a flute on lies the ridge. Its highlight depends on the ridge's absolute angle, so
        // ridges brighten as they turn towards the upper left. k runs from 0.02 to 0.22, an alpha
        // of 5 to 56.
        const float a2 = a + pi / 24.0f;
        const float base = 0.5f * std::cos(a2 + 0.785f) + 0.5f;
        const float k = base * base * 0.2f + 0.02f;
        g.setColour(blanc(k <= 0.0f ? 0 : k >= 1.0f ? 255 : juce::roundToInt(k * 255.0f)));
        traitArrondi(g, pointPolaire(c, 0.6f * R + 1.2f, a2 - 0.0418879f), pointPolaire(c, 0.8f * R - 1.6f, a2 - 0.0314159f),
                     0.075f * R);
    }
}

void chapeau(juce::Graphics& g, juce::Point<float> c, float R, float angle)
{
    // One outline serves both the fill and the rim stroke, so they coincide. The flute lines go
    // between the two, leaving the rim on top.
    const auto contour = contourCannele(c, R, angle);
    g.setGradientFill({ juce::Colour(0xFF57504A), c.x - 0.55f * R, c.y - 0.75f * R, juce::Colour(0xFF080707),
                        c.x + 0.4f * R, c.y + 0.62f * R, false });
    g.fillPath(contour);

    traitsCannelures(g, c, R, angle);

    g.setGradientFill({ blanc(76), c.x - 0.5f * R, c.y - 0.7f * R, blanc(0), c.x, c.y + 0.1f * R, false });
    g.strokePath(contour, juce::PathStrokeType(0.8f));

    g.setColour(noir(166));
    cercle(g, c.translated(0.3f, 0.6f), 1.2f * R + 0.8f, false, 1.4f);
}

void disqueCentral(juce::Graphics& g, juce::Point<float> c, float R)
{
    juce::ColourGradient degrade(juce::Colour(0xFF332F2C), c.x - 0.21f * R, c.y - 0.27f * R, juce::Colour(0xFF141211),
                                 c.x + 0.54f * R, c.y + 0.54f * R, true);
    degrade.addColour(0.45, juce::Colour(0xFF24201E));
    g.setGradientFill(degrade);
    cercle(g, c, 1.2f * R, true);

    // The gloss sits just inside the disc's edge of 0.6 R. Its negative angles place it at the
    // upper left, where it stays as the knob turns.
    const float r = 0.6f * R - 1.6f;
    g.setColour(blanc(41));
    arcArrondi(g, c, r, -1.45f, -0.25f, 2.6f);
    g.setColour(blanc(107));
    arcArrondi(g, c, r, -1.05f, -0.6f, 1.3f);
}

void pointeur(juce::Graphics& g, juce::Point<float> c, float R, float angle)
{
    const auto trait = rayonEntre(c, 0.13f * R, 0.535f * R, angle);
    g.setColour(noir(115));
    g.drawLine(trait.getStart().x + 0.4f, trait.getStart().y + 0.7f, trait.getEnd().x + 0.4f, trait.getEnd().y + 0.7f,
               0.095f * R);
    g.setColour(juce::Colour(0xFFF0E1BF));
    g.drawLine(trait, 0.085f * R);

    struct Tache
    {
        float t, s;
    };
    constexpr Tache taches[] = { { 0.28f, -0.2f }, { 0.55f, 0.25f }, { 0.81f, -0.1f } };
    // Perpendicular to the pointer's direction (sin, −cos). Each speck lies at fraction t along
    // the pointer and s pixels to its side, so the specks turn with it.
    const juce::Point<float> normale { std::cos(angle), std::sin(angle) };
    g.setColour(juce::Colour(0x733A2F22));
    for (const auto& tache : taches)
    {
        const auto p = trait.getStart() + (trait.getEnd() - trait.getStart()) * tache.t + normale * tache.s;
        g.fillEllipse(juce::Rectangle<float>(0.7f, 0.7f).withCentre(p));
    }
}
} // namespace

juce::String texteDb(double x) { return juce::String::fromUTF8(parametres::texteDecibels(x).c_str()); }

juce::Font policeEspacee(float hauteur)
{
    constexpr float espacement = 0.14f;
    return juce::Font(hauteur, juce::Font::bold).withExtraKerningFactor(espacement);
}

float largeurTexte(const juce::Font& police, const juce::String& texte)
{
    // Measures all the glyphs (−1), whitespace included, without drawing.
    juce::GlyphArrangement ligne;
    ligne.addLineOfText(police, texte, 0.0f, 0.0f);
    return ligne.getBoundingBox(0, -1, true).getWidth();
}

juce::Point<float> pointPolaire(juce::Point<float> c, float r, float a)
{
    // y grows downwards on screen, hence the minus: a = 0 gives the point above c, and a = π/2 the
    // one to its right.
    return { c.x + r * std::sin(a), c.y - r * std::cos(a) };
}

void dessinerBouton(juce::Graphics& g, juce::Point<float> centre, float rayon, float angle)
{
    // Painted from back to front, each layer covering part of the previous ones, so the order
    // matters. The calls without an angle draw light and shadow that stay still.
    ombrePortee(g, centre, rayon);
    bagueMoletee(g, centre, rayon);
    bordsBague(g, centre, rayon);
    stries(g, centre, rayon, angle);
    repereBague(g, centre, rayon, angle);
    ombresChapeau(g, centre, rayon);
    chapeau(g, centre, rayon, angle);
    disqueCentral(g, centre, rayon);
    pointeur(g, centre, rayon, angle);
}

namespace
{
constexpr float rayonBouton = 27.0f;
// These positions are local to the control, unlike centresBoutons. The value line is 128 wide, so
// its centred text falls under the knob's centre at x = 64.
const juce::Point<float> centreBouton { 64.0f, 56.0f };
const juce::Rectangle<float> ligneValeur { 0.0f, 98.70177f, 128.0f, 14.0f };
const juce::Rectangle<int> zoneCurseur { 28, 20, 71, 71 };
constexpr int glissementPixels = 260;

// With its 2 pixel stroke the ring covers radii 30.5 to 32.5, clear of the knob at 27 and of the
// marks from 33.7.
constexpr float rayonAnneau = 31.5f; // between the knurled ring and the scale marks
constexpr float epaisseurAnneau = 2.0f;
constexpr int longueurNomMax = 64;

constexpr float rayonMarque = 33.735294f;
// In radians, about 7°; the minor marks are 27° apart, so a label hides at most its nearest one.
constexpr float distanceMasquage = 0.12f;
} // namespace

QuilloraEditor::Bouton::Bouton(juce::AudioProcessorValueTreeState& etat, const juce::String& parameterID,
                               const char* texteEtiquette, std::vector<Graduation> marques,
                               std::function<juce::String(double)> texteValeur)
    : etiquette(juce::CharPointer_UTF8(texteEtiquette)), graduations(std::move(marques)), formater(std::move(texteValeur))
{
    curseur.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    // From 225° to 495° clockwise, the same 270° sweep as balayage, and stopping at the ends.
    curseur.setRotaryParameters(5.0f * pi / 4.0f, 11.0f * pi / 4.0f, true);
    curseur.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);

    auto* parametre = etat.getParameter(parameterID);
    if (parametre != nullptr)
    {
        const auto& plage = parametre->getNormalisableRange();
        const auto defaut = plage.snapToLegalValue(parametre->convertFrom0to1(juce::jlimit(0.0f, 1.0f, parametre->getDefaultValue())));
        curseur.setDoubleClickReturnValue(true, defaut, juce::ModifierKeys::altModifier);
    }

    if (&curseur.getLookAndFeel() != &orvelle::theme::sansDessin)
        curseur.setLookAndFeel(&orvelle::theme::sansDessin);
    curseur.setMouseDragSensitivity(glissementPixels);
    // The value line and pointer are painted by this control and not by the slider, so it has to
    // repaint itself on each change, including those coming from the host.
    curseur.onValueChange = [this] { repaint(); };
    curseur.setWantsKeyboardFocus(true);
    curseur.addKeyListener(&clavier);
    addAndMakeVisible(curseur);

    if (parametre != nullptr)
    {
        attache = std::make_unique<juce::SliderParameterAttachment>(*parametre, curseur, etat.undoManager);
        // A screen reader reads the host's name of the parameter and the value as the window prints it.
        curseur.setTitle(parametre->getName(longueurNomMax));
        // Must follow the attachment, whose constructor installs its own text function on the
        // slider and would replace this one.
        curseur.textFromValueFunction = formater;
    }

    // The control ignores clicks itself but lets its child slider have them.
    setInterceptsMouseClicks(false, true);
}

QuilloraEditor::Bouton::~Bouton()
{
    // clavier is declared after curseur and so is destroyed first; without this the slider would
    // briefly hold a dangling listener. attache, also declared later, goes before the slider it
    // refers to.
    curseur.removeKeyListener(&clavier);
    curseur.setLookAndFeel(nullptr);
}

void QuilloraEditor::Bouton::resized() { curseur.setBounds(zoneCurseur); }

float QuilloraEditor::Bouton::angleDe(double valeur)
{
    // The proportion follows the slider's range and any skew, so angles are meaningful only once
    // the attachment has set that range.
    return static_cast<float>(curseur.valueToProportionOfLength(valeur)) * balayage - depart;
}

void QuilloraEditor::Bouton::paint(juce::Graphics& g)
{
    const double v = curseur.getValue();
    dessinerBouton(g, centreBouton, rayonBouton, angleDe(v));
    g.setColour(creme);
    g.setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(), 10.5f, juce::Font::bold));
    g.drawText(formater(v), ligneValeur, juce::Justification::centred, true);
    if (anneau)
    {
        g.setColour(juce::Colour(orvelle::theme::accent));
        cercle(g, centreBouton, 2.0f * rayonAnneau, false, epaisseurAnneau);
    }
}

void QuilloraEditor::Bouton::focusOfChildComponentChanged(FocusChangeType cause)
{
    // Leaving by Tab has the same cause as arriving, so the slider must also hold the focus. A
    // click gives it focus without the ring.
    const bool montre = cause == focusChangedByTabKey && curseur.hasKeyboardFocus(false);
    if (montre == anneau)
        return;
    anneau = montre;
    repaint();
}

// The slider is what a screen reader reads; the control around it adds nothing.
std::unique_ptr<juce::AccessibilityHandler> QuilloraEditor::Bouton::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler(*this);
}

// The result may lie beyond the range; appliquerTouche clamps it. With a step of 0.1, Page Up adds
// 1.0, or a single step when discret.
std::optional<double> QuilloraEditor::Bouton::valeurPourTouche(const juce::KeyPress& touche) const
{
    constexpr double pasParPage = 10.0;
    // Combinations with a modifier are left to others, such as the host's shortcuts.
    if (touche.getModifiers().isAnyModifierKeyDown())
        return std::nullopt;
    const double pas = curseur.getInterval();
    const double page = discret ? pas : pasParPage * pas;
    const double v = curseur.getValue();
    const int code = touche.getKeyCode();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        return v + pas;
    if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        return v - pas;
    if (code == juce::KeyPress::pageUpKey)
        return v + page;
    if (code == juce::KeyPress::pageDownKey)
        return v - page;
    if (code == juce::KeyPress::homeKey)
        return curseur.getMinimum();
    if (code == juce::KeyPress::endKey)
        return curseur.getMaximum();
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        return curseur.getDoubleClickReturnValue();
    return std::nullopt;
}

bool QuilloraEditor::Bouton::appliquerTouche(const juce::KeyPress& touche)
{
    const auto voulue = valeurPourTouche(touche);
    if (! voulue)
        return false;
    // Every target lies on a step, so less than half a step away is no change, and no gesture.
    const double cible = juce::jlimit(curseur.getMinimum(), curseur.getMaximum(), *voulue);
    // At a maximum of 10 with a step of 0.1, Up asks for 10.1, is clamped to 10 and changes
    // nothing.
    if (std::abs(cible - curseur.getValue()) >= curseur.getInterval() / 2.0)
    {
        // Begin, set and end, as a mouse drag, so that the host's undo and automation writing see one edit.
        const juce::Slider::ScopedDragNotification geste(curseur);
        // Synchronous, so the attachment hears of the value before geste closes the gesture at the
        // end of the block.
        curseur.setValue(cible, juce::sendNotificationSync);
    }
    // The key is consumed even when the value did not move, so it is not passed on at the ends of
    // the range.
    return true;
}

std::vector<float> QuilloraEditor::Bouton::anglesMineurs()
{
    constexpr int intervalles = 10;
    std::vector<float> angles;
    if (discret)
        return angles;
    for (int i = 0; i <= intervalles; ++i)
    {
        const float a = static_cast<float>(i) * balayage / intervalles - depart;
        // A labelled mark at proportion 0.52 has angle 0.094, less than 0.12 from the minor mark
        // at 0, which is dropped; at 0.53 it would stay.
        const bool masquee = std::any_of(graduations.begin(), graduations.end(), [&](const Graduation& marque) {
            return std::abs(angleDe(marque.valeur) - a) < distanceMasquage;
        });
        if (! masquee)
            angles.push_back(a);
    }
    return angles;
}

// Reads the slider only for its range, through angleDe, so the drawing does not depend on the
// current value.
void QuilloraEditor::Bouton::dessinerEchelle(juce::Graphics& g, juce::Point<float> c)
{
    g.setColour(creme);
    g.setFont(policeEspacee(11.5f));
    g.drawText(etiquette, juce::Rectangle<float>(c.x - 84.0f, c.y - 62.058823f - 8.0f, 168.0f, 16.0f),
               juce::Justification::centred, false);

    g.setColour(gris);
    for (const float a : anglesMineurs())
        g.drawLine(rayonEntre(c, rayonMarque, 38.235294f, a), 1.1f);

    const juce::Font police(10.5f, juce::Font::bold);
    g.setFont(police);
    g.setColour(creme);
    for (const auto& marque : graduations)
    {
        const float a = angleDe(marque.valeur);
        g.drawLine(rayonEntre(c, rayonMarque, 39.735294f, a), 1.5f);

        const juce::String texte(juce::CharPointer_UTF8(marque.texte));
        const float m = largeurTexte(police, texte);
        const float u = police.getHeight();
        // Pushes the label's centre out by the half-width and half-height as seen along the
        // radius, so that wide texts clear the marks. Straight up only the height counts: 42.2 +
        // u/2; at 90° it would be only the width.
        const float distance = std::abs(std::sin(a)) * m / 2.0f + 42.235294f + std::abs(std::cos(a)) * u / 2.0f;
        const auto p = pointPolaire(c, distance, a);
        g.drawText(texte, juce::Rectangle<float>(p.x - (m + 4.0f) / 2.0f, p.y - (u + 2.0f) / 2.0f, m + 4.0f, u + 2.0f),
                   juce::Justification::centred, false);
    }
}
