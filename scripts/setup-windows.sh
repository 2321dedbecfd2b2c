#!/usr/bin/env bash
# Installs what the Windows x64 module needs, idempotently (called by setup.sh):
#   - Debian packages: clang and lld (the cross compiler and linker), MinGW's GCC for
#     its libstdc++, its binutils (windres), zlib for MinGW, NASM, Wine;
#   - mingw-w64 12 headers from trixie (JUCE 8 needs Direct2D declarations that
#     Debian 12's version 10 lacks), unpacked into .deps/windows/ with dpkg -x;
#   - libpng, libjpeg-turbo, FFTW (single precision), GoogleTest and Google
#     Benchmark, which Debian ships for Windows only as source: cross-built from
#     Debian's source packages into .deps/windows/prefix, each rebuilt only when its
#     version changes (through ccache, so a fresh checkout rebuilds them quickly).
# Nothing is installed system-wide but Debian packages; the machine's apt sources
# are only read, the rest comes through a private apt configuration.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
win="$root/.deps/windows"
prefix="$win/prefix"
host=x86_64-w64-mingw32

mingwVersion="12.0.0-5"
pngVersion="1.6.39-2+deb12u5"
jpegVersion="1:2.1.5-2"
gtestVersion="1.12.1-0.2"
fftwVersion="3.3.10-1"
benchmarkVersion="1.7.1-1"

packages=(
    clang lld g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
    nasm wine64 wine
)

"$root/scripts/debian-packages.sh" setup-windows "${packages[@]}"

# Each part records the version it was made from; a part whose mark matches is reused.
isReady() { [ -f "$1/.mistwright-ready" ] && [ "$(cat "$1/.mistwright-ready")" = "$2" ]; }

# The private apt configuration: binary packages of trixie (the headers), and the
# source packages of this machine's release (the libraries). The archive's address
# comes from the machine's own sources.
apt="$win/apt"
aptUpdated=""
privateApt() {
    if [ -z "$aptUpdated" ]; then
        local uri codename
        uri=$("$root/scripts/debian-archive.sh") || exit 1
        codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
        mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/download"
        printf 'deb [arch=amd64] %s trixie main\ndeb-src %s %s main\n' "$uri" "$uri" "$codename" > "$apt/sources.list"
        touch "$apt/status"
        "$root/scripts/private-apt.sh" "$apt" -qq update
        aptUpdated=1
    fi
    (cd "$apt/download" && "$root/scripts/private-apt.sh" "$apt" -qq "$@")
}

# Unpacks a source package into $win/src/NAME and prints the folder.
sourcePackage() {
    local name=$1 version=$2 dir="$win/src/$1"
    mkdir -p "$win/src"
    rm -rf "$dir" "$apt/download"/*
    privateApt --download-only source "$name=$version" >&2
    dpkg-source --no-check -x "$(ls "$apt/download"/*.dsc | head -n 1)" "$dir" >/dev/null
    echo "$dir"
}

jobs=2
# Library builds: MinGW's GCC through ccache, static archives only, optimised.
gcc="$host-gcc-posix"
gxx="$host-g++-posix"
crossCMake=(
    -G Ninja -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=AMD64
    -DCMAKE_C_COMPILER="$gcc" -DCMAKE_CXX_COMPILER="$gxx" -DCMAKE_RC_COMPILER="$host-windres"
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
    -DCMAKE_FIND_ROOT_PATH="$prefix;/usr/$host"
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -Wno-dev --no-warn-unused-cli
)
export CCACHE_BASEDIR="$root"

#------------------------------------------------------------------------------
headers="$win/mingw-w64-$mingwVersion"
if ! isReady "$headers" "$mingwVersion"; then
    echo "setup-windows: fetching the mingw-w64 $mingwVersion headers"
    rm -rf "$headers" "$apt/download"/*
    privateApt download "mingw-w64-x86-64-dev=$mingwVersion" "mingw-w64-common=$mingwVersion"
    mkdir -p "$headers"
    for deb in "$apt/download"/*.deb; do dpkg -x "$deb" "$headers"; done
    echo "$mingwVersion" > "$headers/.mistwright-ready"
fi

mkdir -p "$prefix/include"

# The build leaves Debian 12's MinGW include folder out (see cmake/windows-x64.cmake),
# so zlib's headers from libz-mingw-w64-dev are copied beside the other libraries'.
cp /usr/$host/include/zlib.h /usr/$host/include/zconf.h "$prefix/include/"

# Cross-builds a Debian source package with CMake into the prefix, unless its ready
# mark already holds this version:
#   crossBuild NAME SOURCE-PACKAGE VERSION [--header FILE] [CMAKE-OPTIONS...]
# --header also installs one of the source's own headers beside the public ones.
crossBuild() {
    local name=$1 package=$2 version=$3 header="" mark src
    shift 3

    if [ "${1:-}" = "--header" ]; then
        header=$2
        shift 2
    fi

    mark=$version${header:+ with $header}
    isReady "$prefix/$name" "$mark" && return 0

    echo "setup-windows: building $package $version for Windows"
    src=$(sourcePackage "$package" "$version")
    cmake -S "$src" -B "$src/build" "${crossCMake[@]}" "$@" >/dev/null
    nice -n 5 cmake --build "$src/build" -j "$jobs" >/dev/null
    cmake --install "$src/build" >/dev/null
    [ -z "$header" ] || cp "$src/$header" "$prefix/include/"
    rm -rf "$src"
    mkdir -p "$prefix/$name" && echo "$mark" > "$prefix/$name/.mistwright-ready"
}

crossBuild png libpng1.6 "$pngVersion" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF

# JUCE's loader reads the library's internal declarations too (Debian's libjpeg-dev
# ships jpegint.h for that), so it is installed beside the public headers.
crossBuild jpeg libjpeg-turbo "$jpegVersion" --header jpegint.h -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF

crossBuild gtest googletest "$gtestVersion" -Dgtest_disable_pthreads=OFF

# The same FFTW as Debian's libfftw3-dev on Linux: single precision with SSE2, AVX and
# AVX2 kernels, chosen at run time by the processor. MinGW has none of the aligned
# allocators FFTW's build looks for, so FFTW aligns its blocks itself (the configure
# option --with-our-malloc, which FFTW's CMake build does not offer).
crossBuild fftw fftw3 "$fftwVersion" -DENABLE_FLOAT=ON -DENABLE_SSE=ON -DENABLE_SSE2=ON -DENABLE_AVX=ON \
    -DENABLE_AVX2=ON -DENABLE_THREADS=OFF -DENABLE_OPENMP=OFF -DBUILD_TESTS=OFF -DDISABLE_FORTRAN=ON \
    -DCMAKE_C_FLAGS=-DWITH_OUR_MALLOC

# Debian builds it with its version given, as its patches stop reading Git tags.
crossBuild benchmark benchmark "$benchmarkVersion" -DGIT_VERSION=1.7.1 -DBENCHMARK_ENABLE_TESTING=OFF \
    -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF

echo "setup-windows: Windows toolchain and libraries ready in $win"
