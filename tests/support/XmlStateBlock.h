#pragma once

#include <juce_core/juce_core.h>

// Bytes framed as JUCE's copyXmlToBinary frames a state's XML: a magic number,
// the length, the bytes and a terminating zero. The bytes need not be valid
// XML nor UTF-8, so that tests can hand a parser whatever they need.
inline juce::MemoryBlock xmlStateBlock(const void* bytes, size_t size)
{
    constexpr juce::uint32 xmlMagic = 0x21324356;
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(static_cast<int>(xmlMagic));
    out.writeInt(static_cast<int>(size));
    out.write(bytes, size);
    out.writeByte(0);
    out.flush();
    return block;
}

inline juce::MemoryBlock xmlStateBlock(const juce::String& text)
{
    return xmlStateBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
}
