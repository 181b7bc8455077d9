#pragma once

#include "console/Tranches.h"
#include "reseau/Chef.h"

#include <functional>

namespace orvelle::console
{
// The leader end of the link as the console holds it: listens on one port,
// counts the changes of the member table for the views, and sends "regler".
// Message thread only.
class Pupitre : private juce::Timer
{
public:
    explicit Pupitre(int port);
    ~Pupitre() override;

    // Tries to listen once; false when the port is taken.
    bool ecouter();
    // Keeps trying every few seconds while the port is taken.
    void ecouterSansCesse();
    bool estALEcoute() const { return aLEcoute; }

    // Increases with every change of the member table.
    juce::uint32 generation() const { return changements; }
    const TableMembres& membres() const { return chef.lireMembres(); }

    // Sends a value in the parameter's units to a member; nothing when it has gone.
    void regler(int numero, const juce::String& parametre, double brut);

    // Called after every send, for the tests and for the command line.
    std::function<void(int numero, const juce::String& parametre, double brut)> surEnvoi;

    static constexpr int relanceMs = 3000;

private:
    void timerCallback() override;

    reseau::Chef chef;
    const int port;
    bool aLEcoute = false;
    juce::uint32 changements = 0;

    JUCE_DECLARE_NON_COPYABLE(Pupitre)
};
} // namespace orvelle::console
