# GoogleTest through CTest. Each test executable is registered case by case.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# Every test executable gets ports of its own for the link, and its cases that
# open them run one at a time.
set(QUILLORA_TEST_PORT 47900 CACHE INTERNAL "")

# quillora_add_test(NAME SOURCES ... [JUCE] [SHARED_CODE LIBRARY] [LIBRARIES ...] [FIXTURE NAME])
# JUCE tests run inside a JUCE runtime (message manager) and link the shared
# code: the plug-in's, or SHARED_CODE.
# FIXTURE names a CTest set-up test that must run before the cases.
function(quillora_add_test name)
    cmake_parse_arguments(ARG "JUCE" "FIXTURE;SHARED_CODE" "SOURCES;LIBRARIES" ${ARGN})
    set(port ${QUILLORA_TEST_PORT})
    math(EXPR next "${QUILLORA_TEST_PORT} + 10")
    set(QUILLORA_TEST_PORT ${next} CACHE INTERNAL "")
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest)
    if(ARG_JUCE)
        target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/JuceTestMain.cpp)
        quillora_link_shared_code(${name} ${ARG_SHARED_CODE})
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    quillora_warnings(${name})
    set(fixture)
    if(ARG_FIXTURE)
        set(fixture FIXTURES_REQUIRED ${ARG_FIXTURE})
    endif()
    gtest_discover_tests(${name}
        NO_PRETTY_VALUES
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES
            TIMEOUT 300
            ENVIRONMENT "ORVELLE_PORT_ESSAI=${port}"
            LABELS ${name}
            RESOURCE_LOCK "ports-${name}"
            ${fixture})
endfunction()
