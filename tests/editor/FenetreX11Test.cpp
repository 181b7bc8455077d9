// Plug-in windows on a real X server follow the desktop's theme setting.
#include "tests/editor/FenetreX11.h"
#include "theme/Palette.h"

#include <gtest/gtest.h>

namespace
{
constexpr juce::uint32 fondSombre = 0xff0b0b0c;
constexpr juce::uint32 fondClair = 0xfff4f3f8;
// The desktop's theme is read every thirtieth tick of the meters, about a
// second (counted tick by tick in Editeur.TimerChecksTheSystemThemeOnEveryThirtiethTick);
// a loaded machine delays ticks, paints and screenshots alike.
constexpr int suiviMaxMs = 20000;
constexpr int pollMs = 1500; // one poll period and some slack, for what must change nothing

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
        suiviMaxMs);
}

// Switches the desktop theme; true once every window has applied it.
bool changerTheme(const char* theme, const std::vector<FenetreComptee*>& fenetres, int attendus)
{
    affichage->setTheme(theme);
    return attendreQue(
        [&] {
            return std::all_of(fenetres.begin(), fenetres.end(), [&](const FenetreComptee* f) { return f->changements == attendus; });
        },
        suiviMaxMs);
}
} // namespace

TEST(FenetreX11, TwoOpenWindowsFollowTheDesktopThemeOnceEach)
{
    using namespace orvelle::theme;
    FenetreComptee premiere({ 0, 0 });
    FenetreComptee seconde({ 290, 290 });
    const std::vector<FenetreComptee*> fenetres { &premiere, &seconde };
    EXPECT_FALSE(premiere.editeur->suivi.sombre);
    EXPECT_EQ(paletteCourante, &paletteClaire);
    ASSERT_TRUE(ecranMontre(fenetres, fondClair));

    ASSERT_TRUE(changerTheme(themeSombre, fenetres, 1)) << "the dark theme did not arrive";
    EXPECT_TRUE(ecranMontre(fenetres, fondSombre));
    pomper(pollMs);
    EXPECT_EQ(premiere.changements, 1) << "one change, one application";
    EXPECT_EQ(seconde.changements, 1);
    EXPECT_EQ(paletteCourante, &paletteSombre);

    ASSERT_TRUE(changerTheme(themeClair, fenetres, 2)) << "the light theme did not arrive";
    EXPECT_TRUE(ecranMontre(fenetres, fondClair));
    pomper(pollMs);
    EXPECT_EQ(premiere.changements, 2);
    EXPECT_EQ(seconde.changements, 2);
}

TEST(FenetreX11, SameThemeNameAgainChangesNothing)
{
    FenetreComptee fenetre({ 100, 100 });
    affichage->setTheme(themeClair);
    pomper(pollMs);
    EXPECT_EQ(fenetre.changements, 0);
    EXPECT_FALSE(fenetre.editeur->suivi.sombre);
}
