#include "theme/Suivi.h"

namespace orvelle::theme
{
bool estSombre() { return juce::Desktop::getInstance().isDarkModeActive(); }

Suivi::Suivi(std::function<void(bool)> fn) : rappel(std::move(fn)), sombre(estSombre())
{
    juce::Desktop::getInstance().addDarkModeSettingListener(this);
}

Suivi::~Suivi() { juce::Desktop::getInstance().removeDarkModeSettingListener(this); }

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
