#include "theme/Suivi.h"

#if JUCE_WINDOWS
#include <windows.h>

#include <algorithm>
#include <vector>
#endif

namespace orvelle::theme
{
#if JUCE_WINDOWS
namespace
{
// JUCE 7.0.5 asks Windows through an undocumented uxtheme entry that its
// MinGW build leaves out, so a MinGW-built window never saw dark mode. Apps
// follow this value of the user's personalisation; Windows writes it when the
// user picks a mode, then broadcasts "ImmersiveColorSet".
bool appsSombres()
{
    DWORD claire = 1;
    DWORD taille = sizeof(claire);
    const auto lu = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                 L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &claire, &taille);
    return lu == ERROR_SUCCESS && claire == 0;
}

// High contrast overrides both modes with the user's own colours, as JUCE does.
bool contrasteEleve()
{
    HIGHCONTRASTW contraste {};
    contraste.cbSize = sizeof(contraste);
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contraste), &contraste, 0) != 0
        && (contraste.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// The followers of this process, all on the message thread, and the hook on
// that thread's messages that sees the broadcast while any of them lives.
std::vector<Suivi*> suivis;
HHOOK crochet = nullptr;

LRESULT CALLBACK voirMessage(int code, WPARAM w, LPARAM l)
{
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(l);
    if (code >= 0 && message != nullptr && message->message == WM_SETTINGCHANGE && message->lParam != 0
        && CompareStringOrdinal(reinterpret_cast<LPCWCH>(message->lParam), -1, L"ImmersiveColorSet", -1, TRUE) == CSTR_EQUAL)
        // A follower may close its window when called back: the rest are called after this message.
        juce::MessageManager::callAsync([] {
            for (auto* suivi : std::vector<Suivi*>(suivis))
                if (std::find(suivis.begin(), suivis.end(), suivi) != suivis.end())
                    suivi->verifier();
        });
    return CallNextHookEx(nullptr, code, w, l);
}

void inscrire(Suivi& suivi)
{
    if (suivis.empty())
        crochet = SetWindowsHookExW(WH_CALLWNDPROC, voirMessage, nullptr, GetCurrentThreadId());
    suivis.push_back(&suivi);
}

void desinscrire(Suivi& suivi)
{
    suivis.erase(std::remove(suivis.begin(), suivis.end(), &suivi), suivis.end());
    if (suivis.empty() && crochet != nullptr)
    {
        UnhookWindowsHookEx(crochet);
        crochet = nullptr;
    }
}
} // namespace

bool estSombre() { return appsSombres() && ! contrasteEleve(); }
#else
namespace
{
void inscrire(Suivi&) {}
void desinscrire(Suivi&) {}
} // namespace

bool estSombre() { return juce::Desktop::getInstance().isDarkModeActive(); }
#endif

Suivi::Suivi(std::function<void(bool)> fn) : rappel(std::move(fn)), sombre(estSombre())
{
    juce::Desktop::getInstance().addDarkModeSettingListener(this);
    inscrire(*this);
}

Suivi::~Suivi()
{
    desinscrire(*this);
    juce::Desktop::getInstance().removeDarkModeSettingListener(this);
}

void Suivi::darkModeSettingChanged() { verifier(); }

void Suivi::verifier()
{
    const bool maintenant = estSombre();
    if (maintenant == sombre)
        return;
    sombre = maintenant;
    if (rappel)
        rappel(sombre);
}
} // namespace orvelle::theme
