# The test programs and the tools include JUCE's module headers in every file, and
# parsing them took about half of each file's compile, in each of the test command's
# builds. They are parsed once per build into one of two precompiled headers, one
# with GoogleTest for the test programs and one without for the tools, which every
# such target reuses. Each is made by a program of its own that does nothing and
# links what its users link, so that it has their compile flags but none of the
# definitions that a single target adds (GCC refuses a header made with a definition
# its user lacks). A header that the compiler finds unusable fails the build instead
# of being parsed again unseen.
#
# ccache serves such compiles only with the sloppiness that scripts/test.sh and
# scripts/build.sh export (pch_defines, time_macros, include_file_mtime and
# include_file_ctime), and clang's precompiled headers only without the timestamps
# it writes into them by default.
option (MISTWRIGHT_PRECOMPILE_HEADERS "Precompile JUCE's headers for the tests and tools" ON)

set (MISTWRIGHT_JUCE_HEADERS
    <juce_audio_processors/juce_audio_processors.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_dsp/juce_dsp.h>
    <algorithm> <atomic> <cmath> <complex> <functional> <map> <memory> <optional> <string> <thread> <vector>)

# mistwright_precompile_headers (TARGET [GTEST] [SKIP SOURCE...])
# GTEST: the target is a test program. SKIP leaves out sources that must see their
# own includes first (a codec compiled in with other settings, a replaced allocator).
function (mistwright_precompile_headers target)
    if (NOT MISTWRIGHT_PRECOMPILE_HEADERS)
        return()
    endif()

    cmake_parse_arguments (PARSE_ARGV 1 arg "GTEST" "" "SKIP")

    if (arg_GTEST)
        set (owner MistwrightTestHeaders)
        set (links MistwrightShared GTest::gtest)
        set (headers ${MISTWRIGHT_JUCE_HEADERS} <gtest/gtest.h>)
    else()
        set (owner MistwrightToolHeaders)
        set (links MistwrightShared)
        set (headers ${MISTWRIGHT_JUCE_HEADERS})
    endif()

    if (NOT TARGET ${owner})
        file (CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/${owner}.cpp" CONTENT "int main() { return 0; }\n")
        add_executable (${owner} EXCLUDE_FROM_ALL "${CMAKE_BINARY_DIR}/${owner}.cpp")
        target_link_libraries (${owner} PRIVATE ${links})
        target_precompile_headers (${owner} PRIVATE ${headers})
        mistwright_pch_options (${owner})
    endif()

    target_precompile_headers (${target} REUSE_FROM ${owner})
    mistwright_pch_options (${target})

    if (arg_SKIP)
        set_source_files_properties (${arg_SKIP} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()

function (mistwright_pch_options target)
    if (CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_options (${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    else()
        target_compile_options (${target} PRIVATE -Werror=invalid-pch)
    endif()
endfunction()
