# Sanitizer builds (each in a build folder of its own, see scripts/test.sh):
# address = ASan + UBSan, thread = TSan, fuzzer = libFuzzer's instrumentation with
# ASan + UBSan (clang). Included before JUCE and the plug-in are added so that
# every target, the framework's shared code included, is instrumented, and every
# report is fatal: a run that finds anything fails.
set (MISTWRIGHT_SANITIZE "" CACHE STRING "Sanitizers: empty, address, thread or fuzzer")
set_property (CACHE MISTWRIGHT_SANITIZE PROPERTY STRINGS "" address thread fuzzer)

if (MISTWRIGHT_SANITIZE STREQUAL "address")
    set (MISTWRIGHT_SANITIZERS address,undefined)
elseif (MISTWRIGHT_SANITIZE STREQUAL "thread")
    set (MISTWRIGHT_SANITIZERS thread)
elseif (MISTWRIGHT_SANITIZE STREQUAL "fuzzer")
    set (MISTWRIGHT_SANITIZERS fuzzer-no-link,address,undefined)
    # Relative to the build folder, where the compiler runs, so that the command line,
    # and with it the cache key, is the same in every clone.
    file (RELATIVE_PATH ignoreList "${CMAKE_BINARY_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/sanitizers/ubsan-ignorelist.txt")
    add_compile_options (-fsanitize-ignorelist=${ignoreList})
elseif (NOT MISTWRIGHT_SANITIZE STREQUAL "")
    message (FATAL_ERROR "MISTWRIGHT_SANITIZE must be empty, address, thread or fuzzer")
endif()

# JUCE's FLAC codec, compiled into the renderer and its tests alone
# (tools/render/files/FlacCodec.cpp), shifts negative samples left: the reason is in
# tests/sanitizers/ubsan-ignorelist.txt, which GCC cannot read, so the check is
# left out of that one file instead.
if (MISTWRIGHT_SANITIZE STREQUAL "address")
    set (MISTWRIGHT_FLAC_CODEC_OPTIONS -fno-sanitize=shift-base)
endif()

if (MISTWRIGHT_SANITIZERS AND WIN32)
    message (FATAL_ERROR "The sanitizer builds are Linux builds; the Windows module has none")
endif()

if (MISTWRIGHT_SANITIZERS)
    # -O1 and line tables only: readable reports for half the compile time of -O2 -g.
    # Paths in the debug information are relative to the checkout, so that ccache,
    # which otherwise keys debug builds on their folder, serves every clone.
    add_compile_options (-fsanitize=${MISTWRIGHT_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer -O1 -g1
                         -fdebug-prefix-map=${CMAKE_CURRENT_SOURCE_DIR}=.)
    add_link_options (-fsanitize=${MISTWRIGHT_SANITIZERS})
endif()
