# The plug-in and every program are built from copies of two JUCE modules in
# which Quillora mends Debian's JUCE 7.0.5: the plug-in client's wrappers, and
# the Linux and Windows window peers. Each mend replaces an exact text of JUCE's file;
# configuring fails if that text is not found, so a JUCE update cannot drop a
# mend silently. Every other module stays Debian's.
set(QUILLORA_PATCHED_JUCE "${CMAKE_BINARY_DIR}/juce-patched")

# Copies a JUCE MODULE into the patched tree, leaving out the files (named
# after it) that its mends rewrite: copied again, they would lose their mends.
function(quillora_copy_module module)
    set(mended_files)
    foreach(name IN LISTS ARGN)
        list(APPEND mended_files PATTERN "${name}" EXCLUDE)
    endforeach()
    file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${QUILLORA_PATCHED_JUCE}" ${mended_files})
endfunction()

quillora_copy_module(juce_audio_plugin_client juce_VST3_Wrapper.cpp juce_LV2_Client.cpp)
quillora_copy_module(juce_gui_basics juce_linux_Windowing.cpp juce_win32_Windowing.cpp)

# Replaces FROM by TO in the text held by the variable CONTENT, or stops
# configuring with the FILE that no longer holds FROM.
function(quillora_mend content file from to)
    string(FIND "${${content}}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "JUCE's ${file} no longer holds the code that Quillora mends:\n${from}\n"
                            "Review the mends in cmake/JucePatch*.cmake.")
    endif()
    string(REPLACE "${from}" "${to}" mended "${${content}}")
    set(${content} "${mended}" PARENT_SCOPE)
endfunction()

# Applies a unified diff of cmake/juce-patches (named without its folder) to
# the text held by the variable CONTENT, or stops configuring with the FILE it
# no longer applies to. The diff is taken against the text as the mends before
# it leave it, with Unix line ends.
function(quillora_apply_patch content file patch)
    set(work "${CMAKE_BINARY_DIR}/CMakeFiles/juce-patching")
    set(patch_file "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/juce-patches/${patch}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch_file}")
    file(MAKE_DIRECTORY "${work}")
    file(WRITE "${work}/original" "${${content}}")
    execute_process(
        COMMAND patch --force --fuzz=0 --silent --reject-file=- --output=${work}/patched ${work}/original
                      ${patch_file}
        RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(failed)
        message(FATAL_ERROR "cmake/juce-patches/${patch} no longer applies to JUCE's ${file}:\n${output}")
    endif()
    file(READ "${work}/patched" patched)
    set(${content} "${patched}" PARENT_SCOPE)
endfunction()

# Reads a file of a JUCE MODULE (RELATIVE to it) into the variable CONTENT.
function(quillora_read_juce module relative content)
    file(READ "${JUCE_MODULES_DIR}/${module}/${relative}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    set(${content} "${text}" PARENT_SCOPE)
endfunction()

# Writes the mended file into the MODULE's copy, only when it changes so that
# configuring again rebuilds nothing, and points the module's TARGET (the one
# that compiles the file) at the copy.
function(quillora_write_mended module relative content target)
    get_filename_component(name "${relative}" NAME)
    file(WRITE "${CMAKE_BINARY_DIR}/CMakeFiles/${name}" "${content}")
    file(COPY_FILE "${CMAKE_BINARY_DIR}/CMakeFiles/${name}" "${QUILLORA_PATCHED_JUCE}/${module}/${relative}" ONLY_IF_DIFFERENT)

    get_target_property(sources ${target} INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${JUCE_MODULES_DIR}/${module}/" "${QUILLORA_PATCHED_JUCE}/${module}/")
    set_target_properties(${target} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

# The wrappers also include their module's headers as <juce_audio_plugin_client/...>:
# they must come from the copy too, or a header is included from both places.
function(quillora_patched_wrapper target)
    target_include_directories(${target} BEFORE PRIVATE "${QUILLORA_PATCHED_JUCE}")
endfunction()

include(JucePatchVst3)  # a damaged chunk's private data is read within bounds
include(JucePatchLv2)   # LV2 hosts that give few features, valid Turtle, choices at their values
include(JucePatchLinuxPeer) # an idle window's peer sleeps
include(JucePatchWindowsPeer) # frames without a vertical blank
