#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvelle::theme
{
// True while the operating system is in dark mode.
bool estSombre();

// Follows the system's dark mode: the desktop's notification and a caller's
// regular verifier() both lead here, and a change calls back once.
class Suivi : public juce::DarkModeSettingListener
{
public:
    explicit Suivi(std::function<void(bool)> rappel);
    ~Suivi() override;
    void darkModeSettingChanged() override;

    void verifier();

    std::function<void(bool)> rappel;
    bool sombre;

private:
    JUCE_DECLARE_NON_COPYABLE(Suivi)
};
} // namespace orvelle::theme
