# The plug-in and every program are built from copies of the JUCE modules that
# Quillora mends, in build/juce-patched. The mends are the unified diffs in
# cmake/juce-patches, applied with `patch` in the order of their numbers to
# JUCE's files (paths as in JUCE's repository, modules/...). A patch that no
# longer applies exactly stops configuring, so a JUCE update cannot drop or
# misplace a mend silently. Every other module stays Debian's.
set(QUILLORA_PATCHED_JUCE "${CMAKE_BINARY_DIR}/juce-patched")
set(QUILLORA_JUCE_PATCHES "${CMAKE_CURRENT_LIST_DIR}/juce-patches")
set(juce_patch_staging "${CMAKE_BINARY_DIR}/CMakeFiles/juce-patches")

find_program(QUILLORA_PATCH_PROGRAM patch REQUIRED)
file(GLOB juce_patch_series CONFIGURE_DEPENDS "${QUILLORA_JUCE_PATCHES}/*.patch")
list(SORT juce_patch_series)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${juce_patch_series})

# The files (relative to JUCE's modules folder) that the PATCHES change.
function(quillora_files_patched result)
    set(files)
    foreach(patch IN LISTS ARGN)
        file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/modules/")
        list(TRANSFORM targets REPLACE "^\\+\\+\\+ b/modules/([^\t]*).*$" "\\1")
        list(APPEND files ${targets})
    endforeach()
    list(REMOVE_DUPLICATES files)
    set(${result} ${files} PARENT_SCOPE)
endfunction()

# Applies PATCH in the staging tree, after a dry run so that a patch that no
# longer applies leaves nothing half done.
function(quillora_apply_juce_patch patch)
    get_filename_component(name "${patch}" NAME)
    foreach(mode --dry-run --silent)
        execute_process(
            COMMAND "${QUILLORA_PATCH_PROGRAM}" ${mode} --forward --fuzz=0 --batch --no-backup-if-mismatch
                    --reject-file=- -p1 -d "${juce_patch_staging}" -i "${patch}"
            RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(failed)
            message(FATAL_ERROR "The JUCE patch cmake/juce-patches/${name} no longer applies to "
                                "${JUCE_MODULES_DIR} after the patches numbered before it:\n${output}\n"
                                "Refresh it as the README says (JUCE's mends).")
        endif()
    endforeach()
endfunction()

# JUCE's files are staged with Unix line endings (Debian's have CRLF), the
# series applied to them, and each result copied into the module's copy only
# when it changes, so that configuring again rebuilds nothing.
quillora_files_patched(juce_files_patched ${juce_patch_series})
file(REMOVE_RECURSE "${juce_patch_staging}")
foreach(relative IN LISTS juce_files_patched)
    file(READ "${JUCE_MODULES_DIR}/${relative}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE "${juce_patch_staging}/modules/${relative}" "${text}")
endforeach()
foreach(patch IN LISTS juce_patch_series)
    quillora_apply_juce_patch("${patch}")
endforeach()

# Each module touched is copied without its patched files (copied again, they
# would lose their mends), which come from the staging tree.
set(juce_modules_patched ${juce_files_patched})
list(TRANSFORM juce_modules_patched REPLACE "/.*$" "")
list(REMOVE_DUPLICATES juce_modules_patched)
foreach(module IN LISTS juce_modules_patched)
    set(excluded)
    foreach(relative IN LISTS juce_files_patched)
        if(relative MATCHES "^${module}/")
            get_filename_component(name "${relative}" NAME)
            list(APPEND excluded PATTERN "${name}" EXCLUDE)
        endif()
    endforeach()
    file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${QUILLORA_PATCHED_JUCE}" ${excluded})
endforeach()
foreach(relative IN LISTS juce_files_patched)
    file(COPY_FILE "${juce_patch_staging}/modules/${relative}" "${QUILLORA_PATCHED_JUCE}/${relative}" ONLY_IF_DIFFERENT)
endforeach()

# Points the JUCE TARGETS (those that compile the patched files) at the copies.
function(quillora_use_patched_juce)
    foreach(target IN LISTS ARGN)
        get_target_property(sources ${target} INTERFACE_SOURCES)
        foreach(module IN LISTS juce_modules_patched)
            list(TRANSFORM sources REPLACE "^${JUCE_MODULES_DIR}/${module}/" "${QUILLORA_PATCHED_JUCE}/${module}/")
        endforeach()
        set_target_properties(${target} PROPERTIES INTERFACE_SOURCES "${sources}")
    endforeach()
endfunction()

quillora_use_patched_juce(juce_audio_plugin_client_VST3 juce_audio_plugin_client_LV2 juce_audio_processors juce_gui_basics juce_gui_extra)

# The wrappers also include their module's headers as <juce_audio_plugin_client/...>:
# they must come from the copy too, or a header is included from both places.
function(quillora_patched_wrapper target)
    target_include_directories(${target} BEFORE PRIVATE "${QUILLORA_PATCHED_JUCE}")
endfunction()
