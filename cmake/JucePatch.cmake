# Debian's JUCE 7.0.5 VST3 wrapper reads a saved chunk's private data block
# (where it keeps its bypass) without bounds:
# 1. it reads the block's size from the end of the chunk and subtracts it from
#    the chunk's size unchecked: a damaged size underflows and JUCE parses
#    memory outside the chunk;
# 2. it parses the block with ValueTree::readFromData, which recurses and
#    allocates as the bytes say (a few bytes claiming 2^31 array elements,
#    or thousands of nested trees, take the host down).
# The plug-in is built from a copy of JUCE's plug-in client module with a check
# for each; configuring fails if a line it replaces is not found, so a JUCE
# update cannot drop a check silently. Every other module stays Debian's.
set(QUILLORA_PATCHED_JUCE "${CMAKE_BINARY_DIR}/juce-patched")
set(wrapper_module "${QUILLORA_PATCHED_JUCE}/juce_audio_plugin_client")
set(debian_wrapper "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")

set(size_unchecked
"                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);
")
set(size_checked
"                // Quillora: the private block and the two sizes around it must fit in the chunk.
                if (size < jucePrivDataIdentifierSize + 2 * sizeof (uint64)
                     || privateDataSize > size - jucePrivDataIdentifierSize - 2 * sizeof (uint64))
                    return;

${size_unchecked}")

set(private_parsed
"                auto privateData = ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));
                setBypassed (static_cast<bool> (privateData.getProperty (\"Bypass\", var (false))));
")
set(private_compared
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

file(READ "${debian_wrapper}" wrapper)
string(REPLACE "\r\n" "\n" wrapper "${wrapper}")
foreach(pair IN ITEMS size private)
    if(pair STREQUAL "size")
        set(from "${size_unchecked}")
        set(to "${size_checked}")
    else()
        set(from "${private_parsed}")
        set(to "${private_compared}")
    endif()
    string(FIND "${wrapper}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "JUCE's VST3 wrapper ${debian_wrapper} no longer holds the code that "
                            "Quillora guards:\n${from}Review the checks in cmake/JucePatch.cmake.")
    endif()
    string(REPLACE "${from}" "${to}" wrapper "${wrapper}")
endforeach()

file(COPY "${JUCE_MODULES_DIR}/juce_audio_plugin_client" DESTINATION "${QUILLORA_PATCHED_JUCE}"
     PATTERN "juce_VST3_Wrapper.cpp" EXCLUDE)
# Written only when it changes, so configuring again rebuilds nothing.
file(WRITE "${CMAKE_BINARY_DIR}/CMakeFiles/juce_VST3_Wrapper.cpp" "${wrapper}")
file(COPY_FILE "${CMAKE_BINARY_DIR}/CMakeFiles/juce_VST3_Wrapper.cpp" "${wrapper_module}/VST3/juce_VST3_Wrapper.cpp"
     ONLY_IF_DIFFERENT)

# The VST3 wrapper target compiles the patched copy.
get_target_property(wrapper_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM wrapper_sources REPLACE "^${JUCE_MODULES_DIR}/juce_audio_plugin_client/" "${wrapper_module}/")
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${wrapper_sources}")

# The wrapper also includes its module's headers as <juce_audio_plugin_client/...>:
# they must come from the copy too, or a header is included from both places.
function(quillora_patched_wrapper target)
    target_include_directories(${target} BEFORE PRIVATE "${QUILLORA_PATCHED_JUCE}")
endfunction()
