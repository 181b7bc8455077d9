/*
 * Keeps the strips in step with the leader's table and sends the user's changes back to the
 * members. With a source, each tick compares the generation and listening state with those last
 * read; a difference goes through suivreSource and tranchesDe to montrer, which removes, adds and
 * updates strips, while other ticks only recheck silences. In the other direction, relier ties the
 * controls to debutGeste, which notes the other selected members' values in groupe, and to
 * envoiGeste, which sends to the moved member and to those followers. debutGeste must come first
 * in a gesture, or envoiGeste would use the previous group.
 */
#include "console/VueConsole.h"

#include <algorithm>

namespace orvelle::console
{
namespace
{
constexpr int ticksParTheme = 30; // the system's theme is checked about once a second
const juce::String titreConsole = "Quillora Console";

juce::String utf8(const char* texte) { return juce::String(juce::CharPointer_UTF8(texte)); }

const theme::Palette& paletteDe(bool sombre) { return sombre ? theme::paletteSombre : theme::paletteClaire; }

// Tab goes through the console's own list of controls.
struct Traverseur : juce::ComponentTraverser
{
    explicit Traverseur(const VueConsole& v) : vue(v) {}

    juce::Component* getDefaultComponent(juce::Component*) override
    {
        const auto ordre = vue.ordreTabulation();
        return ordre.empty() ? nullptr : ordre.front();
    }

    juce::Component* getNextComponent(juce::Component* actuel) override { return voisin(actuel, 1); }
    juce::Component* getPreviousComponent(juce::Component* actuel) override { return voisin(actuel, -1); }
    std::vector<juce::Component*> getAllComponents(juce::Component*) override { return vue.ordreTabulation(); }

    // Gives null past either end instead of wrapping; JUCE then takes the far end from
    // getAllComponents. A component outside the list has no neighbour either.
    juce::Component* voisin(juce::Component* actuel, int sens) const
    {
        const auto ordre = vue.ordreTabulation();
        const auto trouve = std::find(ordre.begin(), ordre.end(), actuel);
        if (trouve == ordre.end())
            return nullptr;
        const auto i = (trouve - ordre.begin()) + sens;
        return i >= 0 && i < static_cast<std::ptrdiff_t>(ordre.size()) ? ordre[static_cast<size_t>(i)] : nullptr;
    }

    const VueConsole& vue;
};
} // namespace

VueConsole::VueConsole(Pupitre* s)
    : source(s), sombre(theme::estSombre()), suivi([this](bool estSombre) { appliquerTheme(estSombre); })
{
    if (source != nullptr)
        envoyer = [this](int numero, const juce::String& parametre, double brut) { source->regler(numero, parametre, brut); };

    // The false keeps ownership here: contenu is a member, so the viewport must not delete it.
    defilement.setViewedComponent(&contenu, false);
    defilement.setScrollBarsShown(true, false);
    defilement.setWantsKeyboardFocus(false);
    addAndMakeVisible(defilement);
    // Listening to nested children too brings clicks inside the strips to mouseDown.
    contenu.addMouseListener(this, true);

    // The window itself takes the focus when it is activated, so that the first Tab reaches the first setting.
    setWantsKeyboardFocus(true);
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);
    setTitle(titreConsole);
    setOpaque(true);

    setSize(largeurDefaut, hauteurDefaut);
    appliquerTheme(suivi.sombre);
    if (source != nullptr)
    {
        // The first read happens now, so the strips don't wait for a tick. The timer runs only
        // with a source, which is why timerCallback uses the pointer without a check.
        suivreSource();
        startTimer(tickMs);
    }
}

VueConsole::~VueConsole()
{
    stopTimer();
    contenu.removeMouseListener(this);
}

Bande* VueConsole::bande(int numero) const
{
    for (const auto& b : bandes)
        if (b->numero() == numero)
            return b.get();
    return nullptr;
}

void VueConsole::timerCallback()
{
    if (++ticksDepuisTheme >= ticksParTheme)
    {
        ticksDepuisTheme = 0;
        suivi.verifier();
    }
    // Testing for a difference, not for a greater value, keeps this right when the counter wraps.
    // Silence comes from time passing without any change in the table, so the other branch has to
    // look at the clock.
    if (source->generation() != generationVue || source->estALEcoute() != ecoutait)
        suivreSource();
    else
        marquerSilences(juce::Time::getMillisecondCounter());
}

void VueConsole::suivreSource()
{
    generationVue = source->generation();
    ++nombreLectures;
    ecoutait = source->estALEcoute();
    montrer(tranchesDe(source->membres()), juce::Time::getMillisecondCounter());
}

void VueConsole::marquerSilences(juce::uint32 maintenant)
{
    // Only strips whose state flips are shown again, with the data they already hold.
    for (auto& b : bandes)
        if (estSilencieux(b->tranche(), maintenant) != b->estSilencieuse())
            b->montrer(b->tranche(), ! b->estSilencieuse());
}

// Strips are matched by member number, so a member that stays keeps its strip and controls. With
// strips 1, 2 and 4 and new data for 2, 4 and 5, strip 1 goes, 5 is created, and 2 and 4 are
// updated in place.
void VueConsole::montrer(const std::vector<Tranche>& tranches, juce::uint32 maintenant)
{
    const auto presente = [&](int numero) {
        return std::any_of(tranches.begin(), tranches.end(), [numero](const Tranche& t) { return t.numero == numero; });
    };
    const auto avant = bandes.size();
    bandes.erase(std::remove_if(bandes.begin(), bandes.end(), [&](const auto& b) { return ! presente(b->numero()); }),
                 bandes.end());
    // The size is compared before anything is added; one departure and one arrival would otherwise
    // cancel out and leave the strips unplaced.
    bool changees = bandes.size() != avant;

    for (const auto& t : tranches)
    {
        auto* b = bande(t.numero);
        if (b == nullptr)
        {
            bandes.push_back(std::make_unique<Bande>(t.numero));
            // The pointer and the references captured by relier outlast later insertions and the
            // sort, because the vector moves the unique_ptrs and not the strips.
            b = bandes.back().get();
            b->appliquerPalette(paletteDe(sombre));
            relier(*b);
            contenu.addAndMakeVisible(*b);
            changees = true;
        }
        b->montrer(t, estSilencieux(t, maintenant));
    }
    if (changees)
    {
        std::sort(bandes.begin(), bandes.end(), [](const auto& a, const auto& b) { return a->numero() < b->numero(); });
        placerBandes();
        repaint();
    }
    else if (texteEtat() != etatPeint)
        repaint(0, 0, getWidth(), hauteurEntete);
}

void VueConsole::placerBandes()
{
    for (size_t i = 0; i < bandes.size(); ++i)
        bandes[i]->setTopLeftPosition(0, static_cast<int>(i) * Bande::hauteur);
    // The content's height sets how far the viewport can scroll, so it must follow the number of
    // strips.
    contenu.setSize(Bande::largeur, static_cast<int>(bandes.size()) * Bande::hauteur);
}

void VueConsole::relier(Bande& b)
{
    for (size_t i = 0; i < b.commandes.size(); ++i)
    {
        auto& c = *b.commandes[i];
        c.surDebut = [this, &b, i](Commande&) { debutGeste(b, i); };
        c.surEnvoi = [this, &b, i](Commande&, double depuis, double vers) { envoiGeste(b, i, depuis, vers); };
        c.surFocus = [this, &b](Commande&) { rendreVisible(b); };
    }
    // The switch reports focus among its other state changes, so the test keeps those without
    // focus from scrolling the view.
    b.groupe.onStateChange = [this, &b] {
        if (b.groupe.hasKeyboardFocus(false))
            rendreVisible(b);
    };
}

// A gesture on a selected strip moves the same setting of every other selected member.
void VueConsole::debutGeste(Bande& b, size_t indice)
{
    // Cleared before the selection test, so that a gesture on an unselected strip moves no
    // followers left from an earlier one.
    groupe.clear();
    if (! b.estSelectionnee())
        return;
    for (const auto& autre : bandes)
        if (autre.get() != &b && autre->estSelectionnee() && autre->commandes[indice]->estPresent())
        {
            const double v = autre->commandes[indice]->valeur();
            // Followers are kept by number, not by pointer, since a strip may vanish during the
            // gesture. Starting envoyee at the current value means nothing is sent until the
            // target really differs.
            groupe[autre->numero()] = { v, v };
        }
}

void VueConsole::envoiGeste(Bande& b, size_t indice, double depuis, double vers)
{
    const auto& p = parametres::table[indice];
    if (envoyer)
        envoyer(b.numero(), p.id, vers);
    for (auto& [numero, suiveur] : groupe)
    {
        // The whole shift is applied to the fixed base, so clamping doesn't wear away the gap
        // between members. With fin at 0 and a base of -2, a move from -10 to -5 gives 3, limited
        // to 0; moving back to -10 gives -2 again.
        const double cible = valeurLegale(p, suiveur.base + (vers - depuis));
        auto* autre = bande(numero);
        // Skips a member that has left, and a target already sent, as when the follower stays at
        // the end of its range.
        if (autre == nullptr || cible == suiveur.envoyee)
            continue;
        suiveur.envoyee = cible;
        autre->commandes[indice]->attendre(cible);
        if (envoyer)
            envoyer(numero, p.id, cible);
    }
}

void VueConsole::rendreVisible(Bande& b)
{
    // Scrolls no further than needed: a strip above the view is aligned with its top, one below
    // with its bottom. With the view at 0 to 600 and a strip at 600 to 700, the new position is
    // 100.
    const auto vue = defilement.getViewArea();
    if (b.getY() < vue.getY())
        defilement.setViewPosition(0, b.getY());
    else if (b.getBottom() > vue.getBottom())
        defilement.setViewPosition(0, b.getBottom() - vue.getHeight());
}

namespace
{
// These offsets repeat the layout of resized and placerBandes and must change with them.
juce::Point<int> origineBande(int rang) { return { VueConsole::marge, VueConsole::hauteurEntete + rang * Bande::hauteur }; }
} // namespace

juce::Point<int> VueConsole::centreReglage(int rang, size_t indice)
{
    return origineBande(rang) + Bande::positionCommande(indice) + Commande::centreBouton().roundToInt();
}

juce::Point<int> VueConsole::centreGroupe(int rang)
{
    constexpr int caseACocher = 12; // JUCE's tick box sits at the switch's left
    return origineBande(rang) + Bande::zoneGroupe().getPosition() + juce::Point<int>(caseACocher, Bande::zoneGroupe().getHeight() / 2);
}

std::vector<juce::Component*> VueConsole::ordreTabulation() const
{
    std::vector<juce::Component*> ordre;
    // Controls that refuse the keyboard are left out, so Tab passes over them.
    for (const auto& b : bandes)
        for (const auto& c : b->commandes)
            if (c->getWantsKeyboardFocus())
                ordre.push_back(c.get());
    for (const auto& b : bandes)
        ordre.push_back(&b->groupe);
    return ordre;
}

std::unique_ptr<juce::ComponentTraverser> VueConsole::createKeyboardFocusTraverser()
{
    return std::make_unique<Traverseur>(*this);
}

bool VueConsole::keyPressed(const juce::KeyPress& touche)
{
    // When a control inside has the focus, false leaves Tab to JUCE, which moves on through the
    // traverser.
    if (! touche.isKeyCode(juce::KeyPress::tabKey) || ! hasKeyboardFocus(false))
        return false;
    const auto ordre = ordreTabulation();
    if (ordre.empty())
        return true;
    // Moving on from the other end wraps there, and JUCE marks that focus as coming from the Tab key.
    if (touche.getModifiers().isShiftDown())
        ordre.front()->moveKeyboardFocusToSibling(false);
    else
        ordre.back()->moveKeyboardFocusToSibling(true);
    return true;
}

// A click on an empty part gives the keyboard back to the window.
void VueConsole::mouseDown(const juce::MouseEvent& e)
{
    // The event comes through the listener on contenu, so originalComponent tells what was really
    // hit; controls and buttons are left to manage their own focus.
    if (dynamic_cast<Commande*>(e.originalComponent) == nullptr && dynamic_cast<juce::Button*>(e.originalComponent) == nullptr)
        grabKeyboardFocus();
}

void VueConsole::appliquerTheme(bool estSombre)
{
    // Kept as well as applied, because montrer gives this palette to strips created later and
    // paint reads it too.
    sombre = estSombre;
    const auto& p = paletteDe(sombre);
    for (auto& b : bandes)
        b->appliquerPalette(p);
    const auto secondaire = juce::Colour(p.texteSecondaire);
    defilement.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, secondaire);
    repaint();
}

juce::String VueConsole::texteEtat() const
{
    // The listening state is tested before the count, so a taken port is reported even with no
    // strips.
    if (source != nullptr && ! source->estALEcoute())
        return utf8("Un autre chef tient le lien ; nouvel essai dans quelques secondes");
    if (bandes.empty())
        return utf8("Aucun membre sur le lien");
    return bandes.size() == 1 ? utf8("1 membre") : juce::String(bandes.size()) + " membres";
}

void VueConsole::paint(juce::Graphics& g)
{
    const auto& p = paletteDe(sombre);
    g.fillAll(juce::Colour(p.fond));
    g.setColour(juce::Colour(p.textePrincipal));
    g.setFont(juce::Font(17.0f, juce::Font::bold));
    g.drawText(titreConsole, juce::Rectangle<int>(marge + 6, 0, 300, hauteurEntete), juce::Justification::centredLeft, false);
    // Remembers the text as drawn, which lets montrer repaint the header alone when only this text
    // has changed.
    etatPeint = texteEtat();
    g.setFont(juce::Font(13.0f));
    g.setColour(juce::Colour(source != nullptr && ! source->estALEcoute() ? theme::accent : p.texteSecondaire));
    // The width is held at zero or more for a window too narrow for the text area.
    g.drawText(etatPeint, juce::Rectangle<int>(320, 0, std::max(getWidth() - 320 - marge - 6, 0), hauteurEntete), juce::Justification::centredRight,
               true);
}

void VueConsole::resized()
{
    defilement.setBounds(getLocalBounds().withTrimmedTop(hauteurEntete).reduced(marge, 0).withTrimmedBottom(marge));
}
} // namespace orvelle::console
