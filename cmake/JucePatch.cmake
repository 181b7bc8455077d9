# The plug-in is built from a copy of JUCE's plug-in client module in which
# Quillora mends Debian's JUCE 7.0.5 wrappers. Each mend replaces an exact text
# of JUCE's file; configuring fails if that text is not found, so a JUCE update
# cannot drop a mend silently. Every other module stays Debian's.
set(QUILLORA_PATCHED_JUCE "${CMAKE_BINARY_DIR}/juce-patched")
set(client_module "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(patched_client_module "${QUILLORA_PATCHED_JUCE}/juce_audio_plugin_client")

file(COPY "${client_module}" DESTINATION "${QUILLORA_PATCHED_JUCE}"
     PATTERN "juce_VST3_Wrapper.cpp" EXCLUDE
     PATTERN "juce_LV2_Client.cpp" EXCLUDE)

# Replaces FROM by TO in the text held by the variable CONTENT, or stops
# configuring with the FILE that no longer holds FROM.
function(quillora_mend content file from to)
    string(FIND "${${content}}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "JUCE's ${file} no longer holds the code that Quillora mends:\n${from}\n"
                            "Review the mends in cmake/JucePatch.cmake.")
    endif()
    string(REPLACE "${from}" "${to}" mended "${${content}}")
    set(${content} "${mended}" PARENT_SCOPE)
endfunction()

# Reads a file of the client module (RELATIVE to it) into the variable CONTENT.
function(quillora_read_client relative content)
    file(READ "${client_module}/${relative}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    set(${content} "${text}" PARENT_SCOPE)
endfunction()

# Writes the mended file into the copy, only when it changes so that
# configuring again rebuilds nothing, and points the FORMAT's wrapper target
# at the copy.
function(quillora_write_mended relative content format)
    get_filename_component(name "${relative}" NAME)
    file(WRITE "${CMAKE_BINARY_DIR}/CMakeFiles/${name}" "${content}")
    file(COPY_FILE "${CMAKE_BINARY_DIR}/CMakeFiles/${name}" "${patched_client_module}/${relative}" ONLY_IF_DIFFERENT)

    get_target_property(sources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${client_module}/" "${patched_client_module}/")
    set_target_properties(juce_audio_plugin_client_${format} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

# The wrappers also include their module's headers as <juce_audio_plugin_client/...>:
# they must come from the copy too, or a header is included from both places.
function(quillora_patched_wrapper target)
    target_include_directories(${target} BEFORE PRIVATE "${QUILLORA_PATCHED_JUCE}")
endfunction()

include(JucePatchVst3)  # a damaged chunk's private data is read within bounds
include(JucePatchLv2)   # LV2 hosts that give few features, valid Turtle, choices at their values
