# Fails when a source file includes a folder its layer must not reach:
# dependencies point one way, from the command line and the window down to
# the engine. Run as `cmake -DSOURCE_DIR=<checkout> -P Layers.cmake`.
set(forbidden_dsp        "<juce_|\"(plugin|autoreglage|reseau|editor|theme|tools|commun)/")
set(forbidden_commun     "<juce_(audio|gui|graphics|events)|\"(plugin|autoreglage|reseau|editor|theme|tools|dsp)/")
set(forbidden_reseau     "<juce_(audio|gui|graphics)|\"(plugin|autoreglage|editor|theme|tools|dsp|commun)/")
set(forbidden_autoreglage "<juce_(audio_processors|audio_formats|gui|graphics)|\"(plugin|reseau|editor|theme|tools|commun)/")
set(forbidden_theme      "\"(plugin|autoreglage|reseau|editor|tools|dsp|commun)/")
set(forbidden_plugin     "\"tools/")
set(forbidden_editor     "\"tools/")
set(forbidden_tools      "\"plugin/")

set(violations "")
foreach(layer dsp commun reseau autoreglage theme plugin editor tools)
    file(GLOB_RECURSE sources "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS includes)
            if(line MATCHES "${forbidden_${layer}}")
                file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
                string(APPEND violations "\n  ${name}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "includes that reach past their layer:${violations}")
endif()
