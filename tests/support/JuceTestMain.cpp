// Runs the tests inside a JUCE runtime, as a host would provide one.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
constexpr int portsParEssai = 7; // the link tests use the base port and the six above it
constexpr int premierPort = 20000;
constexpr int plages = 4000; // ranges of ten ports from 20000 to 59999

bool plageLibre(int base)
{
    std::vector<std::unique_ptr<juce::StreamingSocket>> ecoutes;
    for (int i = 0; i < portsParEssai; ++i)
    {
        ecoutes.push_back(std::make_unique<juce::StreamingSocket>());
        if (! ecoutes.back()->createListener(base + i, "127.0.0.1"))
            return false;
    }
    return true;
}

// Unless told a base port, each test process takes a free range of its own,
// so that test runs sharing the machine never meet on the link.
void choisirPortsLibres()
{
    if (juce::SystemStats::getEnvironmentVariable("ORVELLE_PORT_ESSAI", {}).isNotEmpty())
        return;
    const int depart = juce::Random().nextInt(plages);
    for (int essai = 0; essai < plages; ++essai)
    {
        const int base = premierPort + ((depart + essai) % plages) * 10;
        if (plageLibre(base))
        {
            setenv("ORVELLE_PORT_ESSAI", juce::String(base).toRawUTF8(), 1);
            return;
        }
    }
}

// JUCE falls back to display :0 when DISPLAY is unset, which may be a window
// test's private X server that goes away while these tests still use it.
void sansEcran() { setenv("DISPLAY", ":-1", 1); }
} // namespace

int main(int argc, char** argv)
{
    sansEcran();
    testing::InitGoogleTest(&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    choisirPortsLibres();
    return RUN_ALL_TESTS();
}
