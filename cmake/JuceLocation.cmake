# JUCE 8.0.6, pinned. scripts/setup.sh unpacks it into .deps/ and applies
# scripts/patches/; another copy can be named with -DMISTWRIGHT_JUCE_DIR=... . Without
# either, the upstream release of the same version is fetched and patched (for
# machines outside Debian that have internet access).
set (MISTWRIGHT_JUCE_VERSION 8.0.6)
set (MISTWRIGHT_JUCE_PATCH "${CMAKE_CURRENT_SOURCE_DIR}/scripts/patches/juce-8.0.6.patch")
set (MISTWRIGHT_JUCE_LOADING_PATCH "${CMAKE_CURRENT_SOURCE_DIR}/scripts/patches/juce-8.0.6-convolution-loading.patch")
set (MISTWRIGHT_JUCE_SPEED_PATCH "${CMAKE_CURRENT_SOURCE_DIR}/scripts/patches/juce-8.0.6-convolution-speed.patch")
set (MISTWRIGHT_JUCE_THREAD_STOP_PATCH "${CMAKE_CURRENT_SOURCE_DIR}/scripts/patches/juce-8.0.6-thread-stop.patch")
set (MISTWRIGHT_JUCE_WINDOWS_PATCH "${CMAKE_CURRENT_SOURCE_DIR}/scripts/patches/juce-8.0.6-windows.patch")
set (MISTWRIGHT_JUCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/.deps/juce-${MISTWRIGHT_JUCE_VERSION}"
     CACHE PATH "JUCE ${MISTWRIGHT_JUCE_VERSION} source tree")

if (EXISTS "${MISTWRIGHT_JUCE_DIR}/CMakeLists.txt")
    add_subdirectory ("${MISTWRIGHT_JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
else()
    message (STATUS "JUCE not found in ${MISTWRIGHT_JUCE_DIR}; fetching release ${MISTWRIGHT_JUCE_VERSION}")
    include (FetchContent)
    FetchContent_Declare (JUCE
        GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
        GIT_TAG ${MISTWRIGHT_JUCE_VERSION}
        GIT_SHALLOW ON
        PATCH_COMMAND patch -p1 --forward -i "${MISTWRIGHT_JUCE_PATCH}"
              COMMAND patch -p1 --forward -i "${MISTWRIGHT_JUCE_LOADING_PATCH}"
              COMMAND patch -p1 --forward -i "${MISTWRIGHT_JUCE_SPEED_PATCH}"
              COMMAND patch -p1 --forward -i "${MISTWRIGHT_JUCE_THREAD_STOP_PATCH}"
              COMMAND patch -p1 --forward -i "${MISTWRIGHT_JUCE_WINDOWS_PATCH}")
    FetchContent_MakeAvailable (JUCE)
    set (MISTWRIGHT_JUCE_DIR "${juce_SOURCE_DIR}")
endif()

# Without the patch, a damaged saved project can crash the host inside the
# framework's state reading, before the plug-in's own checks run.
file (STRINGS "${MISTWRIGHT_JUCE_DIR}/modules/juce_core/streams/juce_InputStream.cpp" patchMark
      REGEX "Negated as unsigned")
if (NOT patchMark)
    message (WARNING "JUCE in ${MISTWRIGHT_JUCE_DIR} lacks ${MISTWRIGHT_JUCE_PATCH}: "
                     "damaged saved states can crash the host")
endif()

# Offline processing needs the engine's synchronous loading; the plug-in does not build without it.
file (STRINGS "${MISTWRIGHT_JUCE_DIR}/modules/juce_dsp/frequency/juce_Convolution.h" loadingMark
      REGEX "void finishLoading\\(\\);")
if (NOT loadingMark)
    message (FATAL_ERROR "JUCE in ${MISTWRIGHT_JUCE_DIR} lacks ${MISTWRIGHT_JUCE_LOADING_PATCH}")
endif()

# The Windows module does not compile without the MinGW changes, and its editor
# could not be closed where the display has no vertical blank without the fix.
if (WIN32)
    file (STRINGS "${MISTWRIGHT_JUCE_DIR}/modules/juce_core/system/juce_TargetPlatform.h" windowsMark
          REGEX "define JUCE_MINGW 1")
    if (NOT windowsMark)
        message (FATAL_ERROR "JUCE in ${MISTWRIGHT_JUCE_DIR} lacks ${MISTWRIGHT_JUCE_WINDOWS_PATCH}")
    endif()
endif()
