#pragma once

// VST3 state chunks of the plug-in as JUCE's wrapper writes them, the way a
// JUCE-based DAW stores them, and the ways a damaged project changes them.
// A chunk is the plug-in's own block, then a zero int64, the wrapper's private
// data block, its size as int64, and the identifier "JUCEPrivateData".
#include "tests/support/XmlStateBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace vst3state
{
constexpr size_t sizeField = 8;
constexpr size_t identifierBytes = 15; // "JUCEPrivateData", no terminator

// A JUCE host's saved state around a component chunk, as JUCE's VST3 hosting
// writes it; loading it calls IComponent::setState with the chunk.
inline juce::MemoryBlock hostStateFor(const void* chunk, size_t size)
{
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(juce::MemoryBlock(chunk, size).toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(state, block);
    return block;
}

inline juce::MemoryBlock hostStateFor(const juce::MemoryBlock& chunk)
{
    return hostStateFor(chunk.getData(), chunk.getSize());
}

// The component chunk inside a JUCE host's saved state; empty when it has none.
inline juce::MemoryBlock chunkIn(const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock chunk;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize())))
        if (const auto* component = xml->getChildByName("IComponent"))
            chunk.fromBase64Encoding(component->getAllSubText());
    return chunk;
}

// Where the parts of a well-formed chunk begin, read from its end.
struct Layout
{
    size_t pluginState = 0;  // the plug-in's own block ends here (the zero int64 follows)
    size_t privateData = 0;  // the private data block begins here
    size_t sizeField = 0;    // its size field begins here
    size_t identifier = 0;   // the identifier begins here
};

inline Layout layoutOf(const juce::MemoryBlock& chunk)
{
    Layout layout;
    layout.identifier = chunk.getSize() - identifierBytes;
    layout.sizeField = layout.identifier - vst3state::sizeField;
    uint64_t privateSize = 0;
    chunk.copyTo(&privateSize, static_cast<int>(layout.sizeField), sizeof privateSize);
    layout.privateData = layout.sizeField - static_cast<size_t>(juce::ByteOrder::swapIfBigEndian(privateSize));
    layout.pluginState = layout.privateData - vst3state::sizeField;
    return layout;
}

inline juce::MemoryBlock withPrivateSize(juce::MemoryBlock chunk, uint64_t size)
{
    const auto little = juce::ByteOrder::swapIfBigEndian(size);
    chunk.copyFrom(&little, static_cast<int>(layoutOf(chunk).sizeField), sizeof little);
    return chunk;
}

// The chunk with its private data block replaced, sizes kept consistent.
inline juce::MemoryBlock withPrivateBlock(const juce::MemoryBlock& chunk, const juce::MemoryBlock& block)
{
    const auto layout = layoutOf(chunk);
    juce::MemoryBlock result(chunk.getData(), layout.privateData);
    result.append(block.getData(), block.getSize());
    const auto size = juce::ByteOrder::swapIfBigEndian(static_cast<uint64_t>(block.getSize()));
    result.append(&size, sizeof size);
    result.append(static_cast<const char*>(chunk.getData()) + layout.identifier, identifierBytes);
    return result;
}

// A private block whose bypass property claims an array of 2^31 - 1
// elements in a few bytes, in JUCE's binary ValueTree format.
inline juce::MemoryBlock arrayBomb()
{
    const unsigned char bytes[] = { 'J', 'U', 'C', 'E', 'P', 'r', 'i', 'v', 'a', 't', 'e', 'D', 'a', 't', 'a', 0,
                                    1, 1,                                     // one property
                                    'B', 'y', 'p', 'a', 's', 's', 0,
                                    1, 6, 7,                                  // a var of 6 bytes: an array
                                    4, 0xff, 0xff, 0xff, 0x7f };              // of 2^31 - 1 elements
    return juce::MemoryBlock(bytes, sizeof bytes);
}

inline juce::MemoryBlock truncated(const juce::MemoryBlock& chunk, size_t size)
{
    return juce::MemoryBlock(chunk.getData(), size);
}

// The plug-in's block replaced by one whose QUILLORA root holds elements
// nested `levels` deep; the wrapper's trailer is kept.
inline juce::MemoryBlock withNesting(const juce::MemoryBlock& chunk, int levels)
{
    const auto xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QUILLORA>" + juce::String::repeatedString("<a>", levels)
                     + juce::String::repeatedString("</a>", levels) + "</QUILLORA>";
    auto result = xmlStateBlock(xml);
    const auto layout = layoutOf(chunk);
    result.append(static_cast<const char*>(chunk.getData()) + layout.pluginState, chunk.getSize() - layout.pluginState);
    return result;
}
} // namespace vst3state
