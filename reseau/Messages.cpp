#include "reseau/Messages.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvelle::reseau
{
namespace
{
constexpr int decimalesMax = 15;
// Far deeper than any message of the link (three levels).
constexpr int profondeurMax = 32;

constexpr int chiffresEntiersMax = 18;  // the parser reads an integer part into an int64
constexpr int chiffresExposantMax = 9;  // and an exponent into an int

bool estChiffre(juce::juce_wchar c) { return c >= '0' && c <= '9'; }

// The longest run of digits the parser can take at this place: an exponent
// follows "e" or "E" and its sign, a fraction follows the point (its digits
// are not accumulated), anything else is an integer part.
int chiffresPermis(juce::juce_wchar precedent, juce::juce_wchar avantPrecedent)
{
    const auto exposant = [](juce::juce_wchar c) { return c == 'e' || c == 'E'; };
    if (exposant(precedent) || ((precedent == '+' || precedent == '-') && exposant(avantPrecedent)))
        return chiffresExposantMax;
    return precedent == '.' ? std::numeric_limits<int>::max() : chiffresEntiersMax;
}

// Whether juce::JSON::parse could go wrong on the text: deeper than
// profondeurMax (it recurses once per level), or a number whose integer part
// or exponent overflows the integer it is accumulated in, or a minus sign
// not followed by a digit, whose character it would take as one. Strings are
// skipped as the parser reads them (either quote, a backslash escaping the
// next character, the end of the text ending everything), so brackets and
// digits count exactly where the parser would act on them.
bool horsDesLimites(const juce::String& texte)
{
    int profondeur = 0, chiffres = 0, permis = 0;
    juce::juce_wchar guillemet = 0, precedent = 0, avantPrecedent = 0;
    for (auto c = texte.getCharPointer(); ! c.isEmpty();)
    {
        const auto lettre = c.getAndAdvance();
        if (guillemet != 0)
        {
            if (lettre == '\\' && ! c.isEmpty())
                c.getAndAdvance();
            else if (lettre == guillemet)
                guillemet = 0;
        }
        else if (estChiffre(lettre))
        {
            if (chiffres++ == 0)
                permis = chiffresPermis(precedent, avantPrecedent);
            if (chiffres > permis)
                return true;
            continue;
        }
        else if (lettre == '"' || lettre == '\'')
            guillemet = lettre;
        else if (lettre == '[' || lettre == '{')
        {
            if (++profondeur > profondeurMax)
                return true;
        }
        else if ((lettre == ']' || lettre == '}') && profondeur > 0)
            --profondeur;
        else if (lettre == '-' && ! estChiffre(*c.findEndOfWhitespace()))
            return true;
        chiffres = 0;
        avantPrecedent = precedent;
        precedent = lettre;
    }
    return false;
}

// JUCE's writer gives up to 20 decimals between 1e-5 and 1; there the number
// is written with 15 and its trailing zeros dropped. Elsewhere JUCE's own
// form already stays within 15 (scientific notation outside 1e-5 to 1e6).
juce::String texteNombre(double nombre)
{
    if (! std::isfinite(nombre))
        return "null";
    const double grandeur = std::abs(nombre);
    if (grandeur <= 1.0e-5 || grandeur >= 1.0)
        return juce::var(nombre).toString();
    auto texte = juce::String(nombre, decimalesMax);
    while (texte.endsWithChar('0') && ! texte.dropLastCharacters(1).endsWithChar('.'))
        texte = texte.dropLastCharacters(1);
    return texte;
}

// The layout of juce::JSON::toString on one line, numbers aside.
void ecrireJson(juce::OutputStream& sortie, const juce::var& valeur)
{
    if (valeur.isDouble())
        sortie << texteNombre(static_cast<double>(valeur));
    else if (const auto* tableau = valeur.getArray())
    {
        sortie << '[';
        for (int i = 0; i < tableau->size(); ++i)
        {
            if (i > 0)
                sortie << ", ";
            ecrireJson(sortie, tableau->getReference(i));
        }
        sortie << ']';
    }
    else if (auto* o = valeur.getDynamicObject())
    {
        sortie << '{';
        const auto& proprietes = o->getProperties();
        for (int i = 0; i < proprietes.size(); ++i)
        {
            if (i > 0)
                sortie << ", ";
            juce::JSON::writeToStream(sortie, proprietes.getName(i).toString(), true);
            sortie << ": ";
            ecrireJson(sortie, proprietes.getValueAt(i));
        }
        sortie << '}';
    }
    else
        juce::JSON::writeToStream(sortie, valeur, true);
}
} // namespace

juce::var objet(std::initializer_list<std::pair<const char*, juce::var>> proprietes)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [nom, valeur] : proprietes)
        o->setProperty(nom, valeur);
    return o;
}

juce::String texteJson(const juce::var& valeur)
{
    juce::MemoryOutputStream sortie;
    ecrireJson(sortie, valeur);
    return sortie.toUTF8();
}

juce::MemoryBlock versBloc(const juce::var& message)
{
    // The text must outlive the copy: its UTF-8 bytes live inside it.
    const auto texte = texteJson(message);
    return { texte.toRawUTF8(), texte.getNumBytesAsUTF8() };
}

// The parser stops at a zero byte; up to there the bytes must be valid UTF-8,
// since JUCE's decoder reads past the end of a sequence cut short.
juce::var lireBloc(const juce::MemoryBlock& bloc)
{
    const auto* octets = static_cast<const char*>(bloc.getData());
    const auto taille = static_cast<int>(std::find(octets, octets + bloc.getSize(), '\0') - octets);
    if (! juce::CharPointer_UTF8::isValidString(octets, taille))
        return {};
    const auto texte = juce::String::fromUTF8(octets, taille);
    if (horsDesLimites(texte))
        return {};
    return juce::JSON::parse(texte);
}

juce::String typeDe(const juce::var& message) { return message.getProperty("type", {}).toString(); }
} // namespace orvelle::reseau
