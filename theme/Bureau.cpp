// The X headers and JUCE's X11 declarations come only with this switch, and
// only in a file that includes JUCE's GUI module first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "theme/Bureau.h"

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace orvelle::theme
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
constexpr double dpiReference = 96.0;
constexpr long longueurMaxRessources = 1 << 16; // in 32-bit units: the resource string is a few kilobytes at most
constexpr float echelleMax = 4.0f;

// The value of "Xft.dpi:" in the X resource string, or 0.
double dpiDansRessources(const juce::String& ressources)
{
    juce::StringArray lignes;
    lignes.addLines(ressources);
    for (const auto& ligne : lignes)
        if (ligne.startsWith("Xft.dpi:"))
            return ligne.fromFirstOccurrenceOf(":", false, false).trim().getDoubleValue();
    return 0.0;
}

// JUCE's own connection: using it opens no second X client.
::Display* affichageJuce() { return juce::XWindowSystem::getInstance()->getDisplay(); }
} // namespace

float echelleBureau()
{
    auto* affichage = affichageJuce();
    if (affichage == nullptr)
        return 1.0f;
    const juce::XWindowSystemUtilities::ScopedXLock verrou;
    const auto propriete = juce::XWindowSystemUtilities::Atoms::getIfExists(affichage, "RESOURCE_MANAGER");
    if (propriete == None)
        return 1.0f;
    auto* x = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::GetXProperty ressources(
        affichage, x->xRootWindow(affichage, x->xDefaultScreen(affichage)), propriete, 0, longueurMaxRessources, false, XA_STRING);
    if (! ressources.success || ressources.data == nullptr || ressources.actualFormat != 8)
        return 1.0f;
    const auto texte = juce::String::fromUTF8(reinterpret_cast<const char*>(ressources.data),
                                              static_cast<int>(ressources.numItems));
    const auto dpi = dpiDansRessources(texte);
    return dpi > 0.0 ? juce::jlimit(1.0f, echelleMax, static_cast<float>(dpi / dpiReference)) : 1.0f;
}

void transmettreEvenementsX()
{
    auto* affichage = affichageJuce();
    if (affichage == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    int enAttente = 0;
    {
        const juce::XWindowSystemUtilities::ScopedXLock verrou;
        enAttente = x->xEventsQueued(affichage, QueuedAlready); // no request: what is already read
    }
    if (enAttente > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(x->xConnectionNumber(affichage));
}
#else
float echelleBureau() { return 1.0f; }
void transmettreEvenementsX() {}
#endif

float echelleFenetre(float echelleHote) { return echelleHote != 1.0f ? echelleHote : echelleBureau(); }
} // namespace orvelle::theme
