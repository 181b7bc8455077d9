// The X headers and JUCE's X11 declarations come only with this switch, and
// only in a file that includes JUCE's GUI module first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "theme/Bureau.h"

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#elif JUCE_WINDOWS
#include <windows.h>

#include <algorithm>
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

float echelleBureau(const juce::Component*)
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
#elif JUCE_WINDOWS
namespace
{
constexpr double dpiReference = USER_DEFAULT_SCREEN_DPI;
constexpr float echelleMax = 4.0f;

// GetDpiForWindow came with Windows 10 1607: looked up, as JUCE does, so that the plug-in loads on older ones.
UINT dpiDeLaFenetre(HWND fenetre)
{
    using GetDpiForWindowFunc = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return getDpiForWindow != nullptr ? getDpiForWindow(fenetre) : 0;
}

// The screen's DPI as this thread's DPI awareness sees it.
UINT dpiDuFil()
{
    const auto ecran = GetDC(nullptr);
    if (ecran == nullptr)
        return 0;
    const auto dpi = GetDeviceCaps(ecran, LOGPIXELSY);
    ReleaseDC(nullptr, ecran);
    return static_cast<UINT>(std::max(dpi, 0));
}
} // namespace

float echelleBureau(const juce::Component* fenetre)
{
    const auto* natif = fenetre != nullptr ? fenetre->getPeer() : nullptr;
    auto dpi = natif != nullptr ? dpiDeLaFenetre(static_cast<HWND>(natif->getNativeHandle())) : 0;
    if (dpi == 0)
        dpi = dpiDuFil();
    return dpi > 0 ? juce::jlimit(1.0f, echelleMax, static_cast<float>(dpi / dpiReference)) : 1.0f;
}

void transmettreEvenementsX() {}
#else
float echelleBureau(const juce::Component*) { return 1.0f; }
void transmettreEvenementsX() {}
#endif

float echelleFenetre(float echelleHote, const juce::Component& fenetre)
{
    return echelleHote != 1.0f ? echelleHote : echelleBureau(&fenetre);
}
} // namespace orvelle::theme
