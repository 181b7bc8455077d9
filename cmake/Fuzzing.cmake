# libFuzzer targets. A target NAME has its committed seeds in
# tests/fuzz/corpus/NAME and may generate the large ones at test time. CTest
# replays every seed and then fuzzes briefly, so a crash found once stays a
# test; the run_fuzzers target fuzzes each target for longer.
enable_testing()

set(QUILLORA_FUZZ_SECONDS 60 CACHE STRING "Seconds of fuzzing per target in run_fuzzers (make fuzz)")
set(QUILLORA_FUZZ_TEST_SECONDS 5 CACHE STRING "Seconds of fuzzing per target in the test suite")

# Every run is bounded: memory, time per input, and a fuzzer's own allocations.
set(QUILLORA_FUZZ_LIMITS -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=20)
# A hosted plug-in looks for a leader of its link: on a port range of its own,
# where no test of the suite listens. It needs no display: JUCE falls back to
# display :0 when DISPLAY is unset, which may be another test's Xvfb.
set(QUILLORA_FUZZ_ENVIRONMENT
    "ASAN_OPTIONS=detect_stack_use_after_return=0:allocator_may_return_null=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "ORVELLE_PORT_ESSAI=60100"
    "DISPLAY=:-1")

add_custom_target(fuzzers)
add_custom_target(run_fuzzers)

# quillora_add_fuzzer(NAME SOURCES ... [LIBRARIES ...] [MAX_LEN bytes] [SEED_GENERATOR source])
# builds fuzz_NAME. MAX_LEN bounds the inputs the fuzzer makes (seeds are
# replayed whole); SEED_GENERATOR is a program that writes seeds too large to
# commit: its arguments are the folder to fill and the committed corpus.
function(quillora_add_fuzzer name)
    cmake_parse_arguments(ARG "" "MAX_LEN;SEED_GENERATOR" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT ARG_MAX_LEN)
        set(ARG_MAX_LEN 4096)
    endif()
    set(target fuzz_${name})
    add_executable(${target} ${ARG_SOURCES})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
    quillora_link_shared_code(${target})
    quillora_warnings(${target})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${target})

    set(work "${CMAKE_CURRENT_BINARY_DIR}/work/${name}")
    set(corpus "${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name}")
    set(generated "${CMAKE_CURRENT_BINARY_DIR}/seeds/${name}")
    file(MAKE_DIRECTORY "${work}" "${generated}" "${CMAKE_CURRENT_BINARY_DIR}/artifacts")
    set(run ${CMAKE_COMMAND} -E env ${QUILLORA_FUZZ_ENVIRONMENT} $<TARGET_FILE:${target}> ${QUILLORA_FUZZ_LIMITS}
            -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/artifacts/${name}-)

    set(fixture)
    set(generate)
    if(ARG_SEED_GENERATOR)
        add_executable(${target}_seeds ${ARG_SEED_GENERATOR})
        target_include_directories(${target}_seeds PRIVATE ${PROJECT_SOURCE_DIR})
        quillora_link_shared_code(${target}_seeds)
        quillora_warnings(${target}_seeds)
        add_dependencies(fuzzers ${target}_seeds)
        add_test(NAME Fuzz.${name}.Seeds COMMAND ${target}_seeds "${generated}" "${corpus}")
        set_tests_properties(Fuzz.${name}.Seeds PROPERTIES FIXTURES_SETUP seeds-${name} TIMEOUT 120)
        set(fixture FIXTURES_REQUIRED seeds-${name})
        set(generate COMMAND $<TARGET_FILE:${target}_seeds> "${generated}" "${corpus}")
    endif()

    # Replays every seed once; the work folder, first, receives what a run finds.
    add_test(NAME Fuzz.${name}.Corpus COMMAND ${run} -runs=0 "${corpus}" "${generated}")
    # A fixed seed keeps the suite reproducible; make fuzz explores freely.
    add_test(NAME Fuzz.${name}.Short COMMAND ${run} -seed=1 -max_len=${ARG_MAX_LEN}
             -max_total_time=${QUILLORA_FUZZ_TEST_SECONDS} "${work}" "${corpus}" "${generated}")
    set_tests_properties(Fuzz.${name}.Corpus Fuzz.${name}.Short PROPERTIES TIMEOUT 600 ${fixture})

    add_custom_target(run_${target}
        ${generate}
        COMMAND ${run} -max_len=${ARG_MAX_LEN} -max_total_time=${QUILLORA_FUZZ_SECONDS} -print_final_stats=1
                "${work}" "${corpus}" "${generated}"
        DEPENDS ${target}
        USES_TERMINAL
        VERBATIM)
    add_dependencies(run_fuzzers run_${target})
endfunction()
