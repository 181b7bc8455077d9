// Plug-in windows on a real X server follow the desktop's theme setting.
#include "tests/editor/FenetreX11.h"
#include "theme/Palette.h"

#include <gtest/gtest.h>

namespace
{
constexpr juce::uint32 fondSombre = 0xff0b0b0c;
constexpr juce::uint32 fondClair = 0xfff4f3f8;
constexpr int delaiMaxMs = 1500; // "within about a second": one poll period and some slack
constexpr int timeoutMs = 5000;

// A plug-in window on the desktop that counts the theme changes it applies.
struct FenetreComptee : FenetreAffichee
{
    int changements = 0;

    explicit FenetreComptee(juce::Point<int> position) : FenetreAffichee(position)
    {
        auto appliquer = editeur->suivi.rappel;
        editeur->suivi.rappel = [this, appliquer](bool sombre) {
            ++changements;
            appliquer(sombre);
        };
    }

    // The window's background as the screen shows it.
    juce::uint32 fondAffiche(const juce::Image& ecran) const
    {
        const auto coin = editeur->getScreenPosition() + juce::Point<int>(3, 3);
        return ecran.getPixelAt(coin.x, coin.y).getARGB();
    }
};

bool ecranMontre(const std::vector<FenetreComptee*>& fenetres, juce::uint32 fond)
{
    return attendreQue(
        [&] {
            const auto ecran = affichage->screenshot();
            return std::all_of(fenetres.begin(), fenetres.end(),
                               [&](const FenetreComptee* f) { return f->fondAffiche(ecran) == fond; });
        },
        timeoutMs);
}

// Switches the desktop theme and returns how long until every window applied it.
double changerTheme(const char* theme, const std::vector<FenetreComptee*>& fenetres, int attendus)
{
    const double debut = juce::Time::getMillisecondCounterHiRes();
    affichage->setTheme(theme);
    const bool appliques = attendreQue(
        [&] {
            return std::all_of(fenetres.begin(), fenetres.end(), [&](const FenetreComptee* f) { return f->changements == attendus; });
        },
        timeoutMs);
    return appliques ? juce::Time::getMillisecondCounterHiRes() - debut : -1.0;
}
} // namespace

TEST(FenetreX11, TwoOpenWindowsFollowTheDesktopThemeWithinASecondOnceEach)
{
    using namespace orvelle::theme;
    FenetreComptee premiere({ 0, 0 });
    FenetreComptee seconde({ 290, 290 });
    const std::vector<FenetreComptee*> fenetres { &premiere, &seconde };
    EXPECT_FALSE(premiere.editeur->suivi.sombre);
    EXPECT_EQ(paletteCourante, &paletteClaire);
    ASSERT_TRUE(ecranMontre(fenetres, fondClair));

    const double versSombre = changerTheme(themeSombre, fenetres, 1);
    ASSERT_GE(versSombre, 0.0) << "the dark theme did not arrive";
    EXPECT_LT(versSombre, delaiMaxMs);
    EXPECT_TRUE(ecranMontre(fenetres, fondSombre));
    pomper(delaiMaxMs);
    EXPECT_EQ(premiere.changements, 1) << "one change, one application";
    EXPECT_EQ(seconde.changements, 1);
    EXPECT_EQ(paletteCourante, &paletteSombre);

    const double versClair = changerTheme(themeClair, fenetres, 2);
    ASSERT_GE(versClair, 0.0) << "the light theme did not arrive";
    EXPECT_LT(versClair, delaiMaxMs);
    EXPECT_TRUE(ecranMontre(fenetres, fondClair));
    pomper(delaiMaxMs);
    EXPECT_EQ(premiere.changements, 2);
    EXPECT_EQ(seconde.changements, 2);
}

TEST(FenetreX11, SameThemeNameAgainChangesNothing)
{
    FenetreComptee fenetre({ 100, 100 });
    affichage->setTheme(themeClair);
    pomper(delaiMaxMs);
    EXPECT_EQ(fenetre.changements, 0);
    EXPECT_FALSE(fenetre.editeur->suivi.sombre);
}
