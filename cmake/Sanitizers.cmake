# QUILLORA_SANITIZE instruments the whole build with the listed sanitizers,
# e.g. "address,undefined" or "thread": the project's sources and the JUCE
# module sources compiled into its targets alike. Include it before any target.
set(QUILLORA_SANITIZE "" CACHE STRING "Sanitizers for the whole build, e.g. address,undefined or thread")

# QUILLORA_FUZZ builds the libFuzzer targets instead of the tests, with clang:
# everything gets libFuzzer's coverage and, unless told otherwise, ASan + UBSan.
option(QUILLORA_FUZZ "Build the libFuzzer targets (clang only) instead of the tests" OFF)
if(QUILLORA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "QUILLORA_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
    endif()
    if(NOT QUILLORA_SANITIZE)
        set(QUILLORA_SANITIZE "address,undefined")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
    # A fuzz build is compiled once per run of the suite: -O1 compiles JUCE far
    # faster than -O3, and line tables make reports readable without full
    # debug information. Build it as RelWithDebInfo.
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only -DNDEBUG")
endif()

if(QUILLORA_SANITIZE)
    add_compile_options(-fsanitize=${QUILLORA_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${QUILLORA_SANITIZE})
    # The engine's ifunc resolvers run during relocation, before a sanitizer
    # runtime is initialised: the instrumented engine keeps one version.
    add_compile_definitions(QUILLORA_CLONES_AVX2=)
endif()

# Clang links a sanitizer runtime into executables only; a plug-in module
# finds it in the host process, so its undefined runtime symbols are allowed.
function(quillora_sanitized_module target)
    if(QUILLORA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_link_options(${target} PRIVATE -Wl,-z,undefs)
    endif()
endfunction()

# JUCE compiles the LV2 SDK it bundles (serd, sord, lilv) in a translation unit
# of its own, and serd calls its sinks through function pointers of another
# type, which UBSan's function check reports on every LV2 scan. Only that
# JUCE-internal unit goes without the check.
function(quillora_sanitized_juce target)
    if(QUILLORA_SANITIZE MATCHES "undefined" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        set_source_files_properties("${QUILLORA_PATCHED_JUCE}/juce_audio_processors/juce_audio_processors_lv2_libs.cpp"
            TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -fno-sanitize=function)
    endif()
endfunction()
