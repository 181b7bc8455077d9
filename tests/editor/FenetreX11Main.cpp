// Runs the window tests on a private X server whose desktop theme the tests
// change; JUCE must find that display when its runtime starts.
#include "tests/editor/FenetreX11.h"
#include "tools/hosting/BareXServer.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>

XDisplay* affichage = nullptr;

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    XDisplay serveur(themeClair);
    if (! serveur.ready())
    {
        std::cerr << "cannot start Xvfb with xsettingsd" << std::endl;
        return 1;
    }
    affichage = &serveur;
    setenv("DISPLAY", serveur.display().toRawUTF8(), 1);
    prepareBareXServer();
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    return RUN_ALL_TESTS();
}
