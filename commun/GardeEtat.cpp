#include "commun/GardeEtat.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace
{
// A saved state is two elements deep (the root and its parameters); far deeper
// is never a state, and this many levels of the parser fit easily on a 1 MB stack.
constexpr int profondeurMax = 16;

constexpr int tailleEntete = 8;
constexpr juce::uint32 magiqueXml = 0x21324356;

// What getXmlFromBinary would hand to the parser, decoded the same way, so the
// scan sees exactly the characters the parser sees. Text that is not UTF-8 is
// refused: JUCE's decoder steps over a truncated sequence's terminator.
std::optional<juce::String> texteAParser(const void* data, int sizeInBytes)
{
    if (sizeInBytes <= tailleEntete || juce::ByteOrder::littleEndianInt(data) != magiqueXml)
        return juce::String();
    const auto longueur = static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (longueur <= 0)
        return juce::String();
    const auto* texte = static_cast<const char*>(data) + tailleEntete;
    const int octets = juce::jmin(sizeInBytes - tailleEntete, longueur);
    if (! juce::CharPointer_UTF8::isValidString(texte, octets))
        return std::nullopt;
    return juce::String::fromUTF8(texte, octets);
}

// Follows the parser's view of tags: a start tag ends at its first '>' unless
// it is "/>"; a '<' before that ends it without opening an element; "</"
// closes one level up to the next '>'. Returns -1 for what it refuses to judge.
int profondeur(const juce::String& texte)
{
    auto p = texte.getCharPointer();
    p.incrementToEndOfWhitespace();
    if (juce::CharacterFunctions::compareUpTo(p, juce::CharPointer_ASCII("<?xml"), 5) == 0)
    {
        const auto finEntete = juce::CharacterFunctions::find(p, juce::CharPointer_ASCII("?>"));
        if (finEntete.isEmpty())
            return 0; // the parser refuses an unterminated declaration
        p = finEntete + 2;
    }

    int niveau = 0;
    int plusProfond = 0;
    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        const auto suivant = p[1];
        if (suivant == '!' || suivant == '?')
            return -1;
        if (suivant == '/')
        {
            niveau = juce::jmax(0, niveau - 1);
            const auto fin = p.indexOf(static_cast<juce::juce_wchar>('>'));
            if (fin < 0)
                break;
            p += fin + 1;
            continue;
        }

        // A start tag. The parser opens quotes only inside tags; with an even
        // number of each quote character before its end, none is open there.
        ++p;
        int guillemets = 0, apostrophes = 0;
        auto precedent = static_cast<juce::juce_wchar>('<');
        while (! p.isEmpty() && *p != '>' && *p != '<')
        {
            guillemets += *p == '"' ? 1 : 0;
            apostrophes += *p == '\'' ? 1 : 0;
            precedent = *p;
            ++p;
        }
        if (guillemets % 2 != 0 || apostrophes % 2 != 0)
            return -1;
        if (! p.isEmpty() && *p == '>')
        {
            ++p;
            if (precedent != '/')
                plusProfond = juce::jmax(plusProfond, ++niveau);
        }
    }
    return plusProfond;
}
} // namespace

bool etatSansDanger(const void* data, int sizeInBytes)
{
    const auto texte = texteAParser(data, sizeInBytes);
    if (! texte.has_value())
        return false;
    const int p = profondeur(*texte);
    return p >= 0 && p <= profondeurMax;
}
