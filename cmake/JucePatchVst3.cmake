# Debian's JUCE 7.0.5 VST3 wrapper reads a saved chunk's private data block
# (where it keeps its bypass) without bounds:
# 1. it reads the block's size from the end of the chunk and subtracts it from
#    the chunk's size unchecked: a damaged size underflows and JUCE parses
#    memory outside the chunk;
# 2. it parses the block with ValueTree::readFromData, which recurses and
#    allocates as the bytes say (a few bytes claiming 2^31 array elements,
#    or thousands of nested trees, take the host down).
set(vst3_wrapper VST3/juce_VST3_Wrapper.cpp)
quillora_read_juce(juce_audio_plugin_client ${vst3_wrapper} wrapper)

set(size_unchecked
"                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);
")
quillora_mend(wrapper ${vst3_wrapper} "${size_unchecked}"
"                // Quillora: the private block and the two sizes around it must fit in the chunk.
                if (size < jucePrivDataIdentifierSize + 2 * sizeof (uint64)
                     || privateDataSize > size - jucePrivDataIdentifierSize - 2 * sizeof (uint64))
                    return;

${size_unchecked}")

quillora_mend(wrapper ${vst3_wrapper}
"                auto privateData = ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));
                setBypassed (static_cast<bool> (privateData.getProperty (\"Bypass\", var (false))));
"
"                // Quillora: only a block as this wrapper writes it is read.
                for (const bool bypassed : { false, true })
                {
                    MemoryOutputStream written;
                    ValueTree privateData (kJucePrivateDataIdentifier);
                    privateData.setProperty (\"Bypass\", var (bypassed), nullptr);
                    privateData.writeToStream (written);

                    if (written.getDataSize() == static_cast<size_t> (sizeInBytes)
                         && std::memcmp (written.getData(), data, written.getDataSize()) == 0)
                        setBypassed (bypassed);
                }
")

quillora_write_mended(juce_audio_plugin_client ${vst3_wrapper} "${wrapper}" juce_audio_plugin_client_VST3)
