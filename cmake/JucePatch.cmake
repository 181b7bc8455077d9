# The plug-in and every program are built from copies of two JUCE modules in
# which Quillora mends Debian's JUCE 7.0.5: the plug-in client's wrappers, and
# the Linux window peer. Each mend replaces an exact text of JUCE's file;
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
quillora_copy_module(juce_gui_basics juce_linux_Windowing.cpp juce_linux_XWindowSystem.cpp)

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

# The mends kept as patch files in cmake/juce-patches (paths as in JUCE's
# repository), applied in the order of their numbers to the files as the mends
# above leave them; a patch that no longer applies stops configuring.
find_program(QUILLORA_PATCH_PROGRAM patch REQUIRED)
file(GLOB juce_patch_series CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/juce-patches/*.patch")
list(SORT juce_patch_series)
set(juce_patch_staging "${CMAKE_BINARY_DIR}/CMakeFiles/juce-patches")
file(REMOVE_RECURSE "${juce_patch_staging}")
set(juce_files_patched)
foreach(patch IN LISTS juce_patch_series)
    file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/modules/")
    list(TRANSFORM targets REPLACE "^\\+\\+\\+ b/modules/([^\t]*).*$" "\\1")
    list(APPEND juce_files_patched ${targets})
endforeach()
list(REMOVE_DUPLICATES juce_files_patched)
foreach(relative IN LISTS juce_files_patched)
    get_filename_component(name "${relative}" NAME)
    set(source "${JUCE_MODULES_DIR}/${relative}")
    if(EXISTS "${CMAKE_BINARY_DIR}/CMakeFiles/${name}")
        set(source "${CMAKE_BINARY_DIR}/CMakeFiles/${name}")
    endif()
    file(READ "${source}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE "${juce_patch_staging}/modules/${relative}" "${text}")
endforeach()
foreach(patch IN LISTS juce_patch_series)
    execute_process(
        COMMAND "${QUILLORA_PATCH_PROGRAM}" --forward --fuzz=0 --batch --no-backup-if-mismatch --reject-file=- -p1
                -d "${juce_patch_staging}" -i "${patch}"
        RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(failed)
        message(FATAL_ERROR "The JUCE patch ${patch} no longer applies:\n${output}")
    endif()
endforeach()
foreach(relative IN LISTS juce_files_patched)
    file(COPY_FILE "${juce_patch_staging}/modules/${relative}" "${QUILLORA_PATCHED_JUCE}/${relative}" ONLY_IF_DIFFERENT)
endforeach()
