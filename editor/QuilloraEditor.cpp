#include "editor/QuilloraEditor.h"

#include "autoreglage/Texte.h"
#include "editor/Bouton.h"
#include "editor/BoutonAuto.h"
#include "editor/Cadran.h"
#include "theme/Bureau.h"
#include "editor/Facade.h"
#include "dsp/TableParametres.h"
#include "plugin/Parametres.h"
#include "plugin/QuilloraProcessor.h"
#include "theme/Palette.h"

#include <cmath>

namespace
{
using Graduation = QuilloraEditor::Bouton::Graduation;

constexpr int largeurFenetre = 980;
constexpr int hauteurFenetre = 503;
constexpr int periodeMs = 33;
constexpr int ticksParTheme = 30;
constexpr int delaiInfobulleMs = 500;

using orvelle::autoreglage::utf8;

// x in single precision, rounded to the nearest integer, ties to even.
int arrondi(float x) { return static_cast<int>(std::nearbyint(x)); }

// The value text of a control: the parameter's value as the window writes it.
std::function<juce::String(double)> texteDe(const parametres::Parametre& p)
{
    return [&p](double v) { return utf8(parametres::texteAffiche(p, v).c_str()); };
}

// One control per parameter, in the host order of the parameter IDs.
struct DescriptionBouton
{
    const char* etiquette;
    std::vector<Graduation> graduations;
};

std::vector<DescriptionBouton> descriptions()
{
    return {
        { "THRESHOLD", { { -30, "-30" }, { -20, "-20" }, { -10, "-10" }, { 0, "0" }, { 6, "+6" } } },
        { "RATIO", { { 0, "2" }, { 1, "4" }, { 2, "10" } } },
        { "ATTACK", { { 0, ".1" }, { 1, ".3" }, { 2, "1" }, { 3, "3" }, { 4, "10" }, { 5, "30" } } },
        { "RELEASE", { { 0, ".1" }, { 1, ".3" }, { 2, ".6" }, { 3, "1.2" }, { 4, "AUTO" } } },
        { "MAKE-UP", { { 0, "0" }, { 5, "5" }, { 10, "10" }, { 15, "15" }, { 20, "20" } } },
        { "MIX", { { 0, "DRY" }, { 50, "50" }, { 100, "WET" } } },
        { "SC HPF", { { 0, "OFF" }, { 1, "60" }, { 2, "90" }, { 3, "150" } } },
    };
}

constexpr const char* infobulleAuto =
    "Auto : lance la lecture et clique. Il \xc3\xa9" "coute ta piste 6 secondes, puis r\xc3\xa8gle les boutons d'apr\xc3\xa8s "
    "le son. Clique encore pour revenir aux r\xc3\xa9glages d'avant.";

// Tab order: the seven knobs in host order, then the Auto button.
constexpr int ordreAuto = 8;

constexpr const char* sousTitre = "le compresseur de bus / master, fa\xc3\xa7on console";
constexpr const char* moins = "\xe2\x88\x92";
constexpr const char* point = "\xc2\xb7";
} // namespace

QuilloraEditor::LigneStatut::LigneStatut(QuilloraEditor& e) : editeur(e) { setInterceptsMouseClicks(false, false); }

std::unique_ptr<juce::AccessibilityHandler> QuilloraEditor::LigneStatut::createAccessibilityHandler()
{
    struct Acces : juce::AccessibilityHandler
    {
        Acces(LigneStatut& ligne, QuilloraEditor& e) : AccessibilityHandler(ligne, juce::AccessibilityRole::staticText), editeur(e) {}
        juce::String getTitle() const override { return editeur.texteStatutLu(); }
        QuilloraEditor& editeur;
    };
    return std::make_unique<Acces>(*this, editeur);
}

QuilloraEditor::QuilloraEditor(QuilloraProcessor& p)
    : AudioProcessorEditor(p),
      processeur(p),
      infobulles(*this, delaiInfobulleMs),
      suivi([this](bool sombre) { appliquerTheme(sombre); })
{
    auto liste = descriptions();
    for (size_t i = 0; i < boutons.size(); ++i)
    {
        auto& d = liste[i];
        const auto& parametre = parametres::table[i];
        boutons[i] = std::make_unique<Bouton>(processeur.arbreParametres, parametre.id, d.etiquette, std::move(d.graduations),
                                              texteDe(parametre));
    }
    for (size_t i = 0; i < boutons.size(); ++i)
        boutons[i]->discret = parametres::table[i].estChoix();
    for (size_t i = 0; i < boutons.size(); ++i)
        boutons[i]->setTooltip(infobulle(parametres::table[i].id));
    for (size_t i = 0; i < boutons.size(); ++i)
    {
        boutons[i]->curseur.setDescription(boutons[i]->getTooltip());
        boutons[i]->setExplicitFocusOrder(static_cast<int>(i) + 1);
    }
    for (auto& bouton : boutons)
        addAndMakeVisible(*bouton);

    boutonAuto = std::make_unique<BoutonAuto>(&processeur);
    boutonAuto->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    boutonAuto->setTooltip(utf8(infobulleAuto));
    boutonAuto->setDescription(boutonAuto->getTooltip());
    boutonAuto->setExplicitFocusOrder(ordreAuto);
    boutonAuto->majTexte();
    addAndMakeVisible(*boutonAuto);

    ligneStatut = std::make_unique<LigneStatut>(*this);
    addAndMakeVisible(*ligneStatut);

    // The window itself takes the focus when it is activated, so that no control is focused
    // without a ring and the first Tab reaches the first knob.
    setWantsKeyboardFocus(true);
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);

    rapport = processeur.autoReglage.getMessage();

    setSize(largeurFenetre, hauteurFenetre);

    infobulles.setLookAndFeel(&apparence);
    appliquerTheme(suivi.sombre);

    resized();
    setScaleFactor(1.0f); // no host scale yet: the desktop's
    repaint();

    derniereAiguilleMs = juce::Time::getMillisecondCounterHiRes();
    startTimer(periodeMs);
}

QuilloraEditor::~QuilloraEditor()
{
    stopTimer();
    if (&infobulles.getLookAndFeel() == &apparence)
        infobulles.setLookAndFeel(nullptr);
}

juce::String QuilloraEditor::Infobulles::getTipFor(juce::Component& composant)
{
    const auto tip = juce::TooltipWindow::getTipFor(composant);
    if (tip.isNotEmpty())
        return tip;
    const auto souris = fenetre.getLocalPoint(nullptr, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition());
    for (const auto& bouton : fenetre.boutons)
        if (bouton->getBounds().toFloat().contains(souris) && (&composant == &fenetre || bouton->isParentOf(&composant)))
            return juce::TooltipWindow::getTipFor(*bouton);
    return {};
}

void QuilloraEditor::resized()
{
    constexpr float proportionPanneau = 2.7142856f;
    // Laid out at the window's own width whatever size a host forces on it: an
    // embedding socket still 1 × 1 pixel, or a maximised frame, only clips or pads
    // the window, and the faceplate is never rendered at a size of the host's choosing.
    const int w = largeurFenetre;
    const int hauteurPanneau = arrondi(static_cast<float>(w - 32) / proportionPanneau);
    zoneEntete = { 16, 12, w - 32, 36 };
    zonePanneau = { 16, 56, w - 32, hauteurPanneau };
    zoneStatut = { 22, hauteurPanneau + 64, w - 44, 20 };

    const auto px = static_cast<float>(zonePanneau.getX());
    const auto py = static_cast<float>(zonePanneau.getY());
    const int yCadrans = arrondi(py + 124.0f - 48.5f);
    zoneCadranGauche = { arrondi(px + 149.0f - 95.0f), yCadrans, 190, 97 };
    zoneCadranDroit = { arrondi(px + 349.0f - 95.0f), yCadrans, 190, 97 };

    for (size_t i = 0; i < boutons.size(); ++i)
        boutons[i]->setBounds(arrondi(px + centresBoutons[i].x) - 64, arrondi(py + centresBoutons[i].y) - 56, 128, 118);
    boutonAuto->setBounds(arrondi(px + 834.0f - 72.0f), arrondi(py + 284.0f - 15.0f), 144, 30);
    ligneStatut->setBounds(zoneStatut);

    if (imageFacade.isNull() || imageFacade.getWidth() != 2 * zonePanneau.getWidth())
        construireFacade();
}

void QuilloraEditor::timerCallback()
{
    orvelle::theme::transmettreEvenementsX();
    if (++compteurTheme >= ticksParTheme)
    {
        compteurTheme = 0;
        suivi.verifier();
    }

    boutonAuto->majTexte();

    rapport = processeur.autoReglage.getMessage();
    avancerAiguille();
    // The reduction it shows, the link and the Auto report.
    if (texteStatutLu() != statutPeint)
        repaint(zoneStatut);

    repeindreAiguilles();
}

void QuilloraEditor::repeindreAiguilles()
{
    const auto zones = cadrans();
    bool restes = false; // needle pixels on screen besides the needle last asked for
    for (size_t i = 0; i < zones.size(); ++i)
        restes = restes || zonesAiguillesAffichees[i] != zoneAiguille(zones[i].toFloat(), aiguillePeinte);
    if (! restes && ! aiguilleDeplaceeVisiblement())
        return;
    // Only the pixels the old and the new needle cover: each meter's picture
    // under and over the needle is a copy of the cached images.
    for (size_t i = 0; i < zones.size(); ++i)
    {
        const auto nouvelle = zoneAiguille(zones[i].toFloat(), aiguilleDb);
        repaint(zonesAiguillesAffichees[i].getUnion(nouvelle));
        zonesAiguillesAffichees[i] = nouvelle;
    }
    aiguillePeinte = aiguilleDb;
}

void QuilloraEditor::noterAiguillesPeintes(const juce::Graphics& g)
{
    // Whatever the clip, a paint reaching a meter may leave its needle there.
    const auto zones = cadrans();
    for (size_t i = 0; i < zones.size(); ++i)
    {
        const auto peinte = zoneAiguille(zones[i].toFloat(), aiguilleDb);
        if (g.clipRegionIntersects(peinte))
            zonesAiguillesAffichees[i] = zonesAiguillesAffichees[i].getUnion(peinte);
    }
}

bool QuilloraEditor::aiguilleDeplaceeVisiblement() const
{
    // A twentieth of a physical pixel at the tip, where the needle moves most:
    // about the smallest shift that antialiasing shows.
    constexpr float deplacementVisiblePx = 0.05f;
    constexpr float pointeSurHauteur = 0.17f;
    const auto geo = geometrieCadran(zoneCadranGauche.toFloat());
    const float rayonPointe = geo.rayon + pointeSurHauteur * geo.fenetre.getHeight();
    const float echelle = juce::Component::getApproximateScaleFactorForComponent(this);
    const float ecart = std::abs(angleAiguille(aiguilleDb) - angleAiguille(aiguillePeinte));
    return ecart * rayonPointe * echelle >= deplacementVisiblePx;
}

void QuilloraEditor::setScaleFactor(float echelleHote)
{
    AudioProcessorEditor::setScaleFactor(orvelle::theme::echelleFenetre(echelleHote, *this));
}

bool QuilloraEditor::keyPressed(const juce::KeyPress& touche)
{
    if (! touche.isKeyCode(juce::KeyPress::tabKey) || ! hasKeyboardFocus(false))
        return false;
    // From the window itself, Tab goes to the first control and Shift+Tab to the last: moving on from
    // the other end wraps there, and JUCE marks that focus as coming from the Tab key.
    if (touche.getModifiers().isShiftDown())
        boutons.front()->curseur.moveKeyboardFocusToSibling(false);
    else
        boutonAuto->moveKeyboardFocusToSibling(true);
    return true;
}

void QuilloraEditor::avancerAiguille()
{
    constexpr double pasMaxS = 0.2;
    constexpr double constanteTempsS = 0.1;
    constexpr float zeroDb = 0.01f;
    const double maintenant = juce::Time::getMillisecondCounterHiRes();
    const double dt = juce::jlimit(0.0, pasMaxS, (maintenant - derniereAiguilleMs) / 1000.0);
    const auto k = static_cast<float>(std::exp(-dt / constanteTempsS));
    aiguilleDb += (1.0f - k) * (processeur.compresseur.getReductionDb() - aiguilleDb);
    if (aiguilleDb < zeroDb)
        aiguilleDb = 0.0f;
    derniereAiguilleMs = maintenant;
}

void QuilloraEditor::appliquerTheme(bool sombre)
{
    using namespace orvelle::theme;
    paletteCourante = sombre ? &paletteSombre : &paletteClaire;
    if (sombre)
    {
        apparence.setColourScheme(juce::LookAndFeel_V4::getDarkColourScheme());
    }
    else
    {
        apparence.setColour(juce::TooltipWindow::backgroundColourId, juce::Colour(paletteClaire.bulleFond));
        apparence.setColour(juce::TooltipWindow::textColourId, juce::Colour(paletteClaire.bulleTexte));
        apparence.setColour(juce::TooltipWindow::outlineColourId, juce::Colour(paletteClaire.bulleContour));
    }
    infobulles.sendLookAndFeelChange();
    repaint();
}

void QuilloraEditor::construireFacade()
{
    // The faceplate draws its knobs in this order: threshold, makeUp, ratio, attack, release, mix, scHpf.
    constexpr std::array<size_t, 7> ordreFacade { 0, 4, 1, 2, 3, 5, 6 };
    const auto origine = zonePanneau.getPosition().toFloat();
    PlanFacade plan;
    plan.largeur = static_cast<float>(zonePanneau.getWidth());
    plan.hauteur = static_cast<float>(zonePanneau.getHeight());
    plan.fond = imageFond();
    for (size_t k = 0; k < ordreFacade.size(); ++k)
        plan.centres[k] = centresBoutons[ordreFacade[k]];
    plan.dessinerEchelles = [this, ordreFacade](juce::Graphics& g) {
        for (const auto i : ordreFacade)
            boutons[i]->dessinerEchelle(g, centresBoutons[i]);
    };
    plan.cadranGauche = zoneCadranGauche.toFloat() - origine;
    plan.cadranDroit = zoneCadranDroit.toFloat() - origine;
    imageFacade = rendreFacade(plan);
    imageVitre = rendreVitre(plan);
    imagesAffichees = {};
}

const QuilloraEditor::ImagesAffichees& QuilloraEditor::imagesA(float echelle)
{
    if (echelle == imagesAffichees.echelle)
        return imagesAffichees;
    const int largeur = juce::roundToInt(static_cast<float>(zonePanneau.getWidth()) * echelle);
    const int hauteur = juce::roundToInt(static_cast<float>(zonePanneau.getHeight()) * echelle);
    const auto reechantillonner = [largeur, hauteur](const juce::Image& source) {
        if (source.getWidth() == largeur && source.getHeight() == hauteur)
            return source;
        juce::Image image(juce::Image::ARGB, std::max(largeur, 1), std::max(hauteur, 1), true);
        juce::Graphics g(image);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(source, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
        return image;
    };
    imagesAffichees = { echelle, reechantillonner(imageFacade), reechantillonner(imageVitre) };
    return imagesAffichees;
}

void QuilloraEditor::dessinerPanneau(juce::Graphics& g)
{
    const auto panneau = zonePanneau.toFloat();
    const juce::Graphics::ScopedSaveState etat(g);
    const float rayonCoins = std::min({ 5.0f, panneau.getWidth() / 2.0f, panneau.getHeight() / 2.0f });
    // A clip away from the rounded corners, as the meters' repaint is, stays a
    // plain rectangle: the images are then copied, not filled through a path.
    if (! zonePanneau.reduced(static_cast<int>(std::ceil(rayonCoins))).contains(g.getClipBounds()))
    {
        juce::Path contour;
        contour.addRoundedRectangle(panneau, rayonCoins);
        g.reduceClipRegion(contour);
    }

    const auto& images = imagesA(g.getInternalContext().getPhysicalPixelScaleFactor());
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.setOpacity(1.0f);
    g.drawImage(images.facade, panneau, juce::RectanglePlacement::stretchToFit);
    // Both meters show the one stereo-linked gain reduction.
    for (const auto& cadran : cadrans())
        dessinerAiguille(g, cadran.toFloat(), aiguilleDb);
    noterAiguillesPeintes(g);
    g.setOpacity(1.0f);
    g.drawImage(images.vitre, panneau, juce::RectanglePlacement::stretchToFit);
}

juce::String QuilloraEditor::texteStatut() const
{
    constexpr float seuilAffiche = 0.05f;
    const auto reduction = aiguilleDb < seuilAffiche
                               ? juce::String("0")
                               : utf8(moins) + juce::String(aiguilleDb, 1).replaceCharacter('.', ',');
    const auto lien = processeur.membre.estRelie() ? utf8(" \xc2\xb7 reli\xc3\xa9 \xc3\xa0 Palindra") : juce::String();
    return utf8("R\xc3\xa9" "duction ") + reduction + utf8(" dB \xc2\xb7 aucune latence") + lien;
}

juce::String QuilloraEditor::texteStatutLu() const
{
    return rapport.isEmpty() ? texteStatut() : texteStatut() + " " + utf8(point) + " " + rapport;
}

void QuilloraEditor::paint(juce::Graphics& g)
{
    const auto& palette = *orvelle::theme::paletteCourante;
    g.fillAll(juce::Colour(palette.fond));
    // The tick repaints the meters alone: the header and the status line, with
    // their paths and text layout, are left out when the clip misses their
    // bands (full width: the logo starts a little left of the header's edge).
    if (g.clipRegionIntersects({ 0, 0, getWidth(), zoneEntete.getBottom() }))
        dessinerEntete(g);
    dessinerPanneau(g);
    if (g.clipRegionIntersects({ 0, zoneStatut.getY(), getWidth(), getHeight() - zoneStatut.getY() }))
        dessinerStatut(g);
}

void QuilloraEditor::dessinerEntete(juce::Graphics& g)
{
    const auto& palette = *orvelle::theme::paletteCourante;
    constexpr float hauteurLogo = 15.0f;
    dessinerLogo(g, { static_cast<float>(zoneEntete.getX()), static_cast<float>(zoneEntete.getY() + zoneEntete.getHeight() / 2) },
                 hauteurLogo, juce::Colour(palette.couleurLogo), 1.0f);

    constexpr int retraitSousTitre = 158;
    g.setColour(juce::Colour(palette.texteSecondaire));
    g.setFont(juce::Font(12.0f));
    g.drawText(utf8(sousTitre),
               zoneEntete.getX() + retraitSousTitre, zoneEntete.getY(),
               std::max(zoneEntete.getWidth() - retraitSousTitre, 0), zoneEntete.getHeight(),
               juce::Justification::centredLeft, false);
}

void QuilloraEditor::dessinerStatut(juce::Graphics& g)
{
    constexpr float echelleStatut = 0.85f;
    constexpr float echelleRapport = 0.8f;
    constexpr int largeurPointMax = 16;
    const auto& palette = *orvelle::theme::paletteCourante;
    const juce::Font police(11.0f);
    const auto statut = texteStatut();
    statutPeint = texteStatutLu();

    g.setColour(juce::Colour(palette.texteSecondaire));
    g.setFont(police);
    if (rapport.isEmpty())
    {
        g.drawFittedText(statut, zoneStatut, juce::Justification::centredLeft, 1, echelleStatut);
        return;
    }

    const int x = zoneStatut.getX(), y = zoneStatut.getY(), S = zoneStatut.getWidth(), h = zoneStatut.getHeight();
    const int W = std::min({ static_cast<int>(std::ceil(largeurTexte(police, statut))) + 4, S / 3, S });
    g.drawFittedText(statut, x, y, W, h, juce::Justification::centredLeft, 1, echelleStatut);

    const int D = std::min(S - W, largeurPointMax);
    g.drawText(utf8(point), x + W, y, D, h, juce::Justification::centred, true);

    g.setColour(juce::Colour(palette.textePrincipal));
    g.setFont(juce::Font(11.5f, juce::Font::bold));
    g.drawFittedText(rapport, x + W + D, y, S - W - D, h, juce::Justification::centredLeft, 1, echelleRapport);
}
