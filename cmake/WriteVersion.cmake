# Writes the full version where the build and the packaging read it, as a header
# and as a line of text, each only when it changed (so nothing rebuilds for it):
#
#   cmake -D VERSION=1.0.0 -D SOURCE_DIR=... -D HEADER=... -D TEXT=... -P WriteVersion.cmake
#
# The full version is the project's own, with the commit as its build part unless
# the commit carries the release tag vVERSION: 1.0.0+g1a2b3c4, and .dirty after it
# when tracked files differ from the commit. A bug report then names the binary.
# Outside a git checkout (the source tarball) the commit comes from
# cmake/source-commit.txt, which git archive fills in.

cmake_minimum_required (VERSION 3.22)

find_package (Git QUIET)

set (commit "")
set (refs "")
set (dirty FALSE)

if (GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
    execute_process (COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse HEAD
                     OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process (COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" tag --points-at HEAD
                     OUTPUT_VARIABLE refs OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string (REPLACE "\n" ";" refs "${refs}")
    execute_process (COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                     OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if (changes)
        set (dirty TRUE)
    endif()
else()
    file (STRINGS "${SOURCE_DIR}/cmake/source-commit.txt" lines)
    list (GET lines 0 commit)
    list (LENGTH lines count)
    if (count GREATER 1)
        # "HEAD -> main, tag: v1.0.0, origin/main"
        list (GET lines 1 decoration)
        string (REGEX MATCHALL "tag: [^,]+" tags "${decoration}")
        foreach (tag IN LISTS tags)
            string (REPLACE "tag: " "" tag "${tag}")
            list (APPEND refs "${tag}")
        endforeach()
    endif()
endif()

set (full "${VERSION}")

if (NOT "v${VERSION}" IN_LIST refs OR dirty)
    if (commit MATCHES "^[0-9a-f]+$")
        string (SUBSTRING "${commit}" 0 7 shortCommit)
        string (APPEND full "+g${shortCommit}")
    else()
        string (APPEND full "+unknown")
    endif()

    if (dirty)
        string (APPEND full ".dirty")
    endif()
endif()

function (writeIfChanged file content)
    if (EXISTS "${file}")
        file (READ "${file}" current)
        if (current STREQUAL content)
            return()
        endif()
    endif()
    file (WRITE "${file}" "${content}")
endfunction()

writeIfChanged ("${HEADER}" "#pragma once\n\n// Written by cmake/WriteVersion.cmake at every build.\n#define MISTWRIGHT_FULL_VERSION \"${full}\"\n")
writeIfChanged ("${TEXT}" "${full}\n")
