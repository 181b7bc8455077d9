# Debian's JUCE 7.0.5 and the settings every part of the project shares.
# Cross-building for Windows uses the same package and its native juceaide.
if(CMAKE_CROSSCOMPILING)
    find_package(JUCE 7.0.5 CONFIG REQUIRED PATHS /usr/lib/x86_64-linux-gnu/cmake NO_CMAKE_FIND_ROOT_PATH)
else()
    find_package(JUCE 7.0.5 CONFIG REQUIRED)
endif()

# JUCE's headers are treated as system headers, so that the project's warning
# flags report the project's own code.
get_target_property(JUCE_MODULES_DIR juce::juce_core INTERFACE_JUCE_MODULE_PATH)
get_target_property(JUCE_VST3_HEADERS juce::juce_vst3_headers INTERFACE_INCLUDE_DIRECTORIES)
function(quillora_juce_system_headers target)
    target_include_directories(${target} SYSTEM PRIVATE ${JUCE_MODULES_DIR} ${JUCE_VST3_HEADERS})
endfunction()

# Compile definitions that must be identical wherever a JUCE header is seen:
# the plug-in's shared code, its VST3 wrapper, the CLI, the tests and benches.
set(QUILLORA_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    # The command-line host loads VST3 bundles through the same compiled
    # modules; the plug-in's own wrapper then includes the SDK headers only.
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    # The CLI runs JUCE's message loop with runDispatchLoopUntil.
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_VST3_CAN_REPLACE_VST2=0)

# Links a consumer (CLI, test, benchmark) to the plug-in's shared code, or to
# the library named second, without compiling the JUCE module sources a
# second time.
function(quillora_link_shared_code target)
    set(shared Quillora)
    if(ARGC GREATER 1)
        set(shared ${ARGV1})
    endif()
    target_link_libraries(${target} PRIVATE ${shared})
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:${shared},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:${shared},COMPILE_DEFINITIONS>)
    quillora_juce_system_headers(${target})
endfunction()

include(JucePatch)      # JUCE mended by the patches in cmake/juce-patches
