#include "reseau/Messages.h"

namespace orvelle::reseau
{
namespace
{
constexpr int decimalesMax = 15;
}

juce::var objet(std::initializer_list<std::pair<const char*, juce::var>> proprietes)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [nom, valeur] : proprietes)
        o->setProperty(nom, valeur);
    return o;
}

juce::String texteJson(const juce::var& valeur) { return juce::JSON::toString(valeur, true, decimalesMax); }

juce::MemoryBlock versBloc(const juce::var& message)
{
    // The text must outlive the copy: its UTF-8 bytes live inside it.
    const auto texte = texteJson(message);
    return { texte.toRawUTF8(), texte.getNumBytesAsUTF8() };
}

juce::var lireBloc(const juce::MemoryBlock& bloc)
{
    return juce::JSON::parse(juce::String::fromUTF8(static_cast<const char*>(bloc.getData()), static_cast<int>(bloc.getSize())));
}

juce::String typeDe(const juce::var& message) { return message.getProperty("type", {}).toString(); }
} // namespace orvelle::reseau
