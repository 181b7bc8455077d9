# GoogleTest through CTest. Each test executable is registered case by case.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# Each test process picks free link ports of its own (tests/support/JuceTestMain.cpp);
# the cases of one executable still run one at a time.

# quillora_add_test(NAME SOURCES ... [JUCE] [SHARED_CODE LIBRARY] [MAIN FILE] [LIBRARIES ...] [FIXTURE NAME]
#                   [LOCK NAME] [TIMEOUT SECONDS])
# JUCE tests run inside a JUCE runtime (message manager) and link the shared
# code: the plug-in's, or SHARED_CODE; MAIN replaces the main that starts that runtime.
# FIXTURE names a CTest set-up test that must run before the cases.
# LOCK names a resource that the cases share with other executables' (one
# Audacity at a time), instead of one of their own. TIMEOUT bounds each case
# (300 seconds unless told).
function(quillora_add_test name)
    cmake_parse_arguments(ARG "JUCE" "FIXTURE;SHARED_CODE;MAIN;LOCK;TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest)
    if(ARG_JUCE)
        if(NOT ARG_MAIN)
            set(ARG_MAIN ${PROJECT_SOURCE_DIR}/tests/support/JuceTestMain.cpp)
        endif()
        target_sources(${name} PRIVATE ${ARG_MAIN})
        quillora_link_shared_code(${name} ${ARG_SHARED_CODE})
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    quillora_warnings(${name})
    set(fixture)
    if(ARG_FIXTURE)
        set(fixture FIXTURES_REQUIRED ${ARG_FIXTURE})
    endif()
    set(lock "ports-${name}")
    if(ARG_LOCK)
        set(lock ${ARG_LOCK})
    endif()
    gtest_discover_tests(${name}
        NO_PRETTY_VALUES
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES
            TIMEOUT ${ARG_TIMEOUT}
            LABELS ${name}
            RESOURCE_LOCK ${lock}
            ${fixture})
endfunction()
