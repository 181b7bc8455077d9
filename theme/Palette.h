#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvelle::theme
{
// The colours that follow the system's light or dark mode, as ARGB.
struct Palette
{
    juce::uint32 fond;
    juce::uint32 textePrincipal;
    juce::uint32 texteSecondaire;
    juce::uint32 couleurLogo;
    juce::uint32 bulleFond;
    juce::uint32 bulleTexte;
    juce::uint32 bulleContour;
};

// The dark scheme's tooltips take JUCE's dark colours, so its three are unused.
inline constexpr Palette paletteSombre { 0xff0b0b0c, 0xffe8e4dc, 0x8ce8e4dc, 0xffffffff, 0, 0, 0 };
inline constexpr Palette paletteClaire { 0xfff4f3f8, 0xff17151f, 0xff6d6a80, 0xff17151f,
                                         0xffffffff, 0xff17151f, 0xffc6c3d3 };

// The accent of both themes, the faceplate's red: the keyboard focus ring.
inline constexpr juce::uint32 accent = 0xffe0193f;

// The palette every window of the process paints with; the last theme change sets it.
extern const Palette* paletteCourante;
} // namespace orvelle::theme
