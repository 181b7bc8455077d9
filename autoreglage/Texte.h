#pragma once

#include <juce_core/juce_core.h>

namespace orvelle::autoreglage
{
// The French texts of the Auto setting and the window hold non-ASCII letters
// and signs: their literals are UTF-8.
inline juce::String utf8(const char* texte) { return juce::String::fromUTF8(texte); }
} // namespace orvelle::autoreglage
