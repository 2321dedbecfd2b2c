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

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup-windows: installing ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Each part records the version it was made from; a part whose mark matches is reused.
isReady() { [ -f "$1/.mistwright-ready" ] && [ "$(cat "$1/.mistwright-ready")" = "$2" ]; }

# The private apt configuration: binary packages of trixie (the headers), and the
# source packages of this machine's release (the libraries). The archive's address
# comes from the machine's own sources.
apt="$win/apt"
aptOptions=(
    -o "Dir::Etc::SourceList=$apt/sources.list"
    -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$apt/lists"
    -o "Dir::State::Status=$apt/status"
    -o "Dir::Cache=$apt/cache"
    -o "Debug::NoLocking=1"
    -o "APT::Sandbox::User=root"
)
aptUpdated=""
privateApt() {
    if [ -z "$aptUpdated" ]; then
        local uri codename
        uri=$("$root/scripts/debian-archive.sh") || exit 1
        codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
        mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/download"
        printf 'deb [arch=amd64] %s trixie main\ndeb-src %s %s main\n' "$uri" "$uri" "$codename" > "$apt/sources.list"
        touch "$apt/status"
        apt-get "${aptOptions[@]}" -qq update
        aptUpdated=1
    fi
    (cd "$apt/download" && apt-get "${aptOptions[@]}" -qq "$@")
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

if ! isReady "$prefix/png" "$pngVersion"; then
    echo "setup-windows: building libpng $pngVersion for Windows"
    src=$(sourcePackage libpng1.6 "$pngVersion")
    cmake -S "$src" -B "$src/build" "${crossCMake[@]}" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF >/dev/null
    nice -n 5 cmake --build "$src/build" -j "$jobs" >/dev/null
    cmake --install "$src/build" >/dev/null
    rm -rf "$src"
    mkdir -p "$prefix/png" && echo "$pngVersion" > "$prefix/png/.mistwright-ready"
fi

# JUCE's loader reads the library's internal declarations too (Debian's libjpeg-dev
# ships jpegint.h for that), so it is installed beside the public headers.
if ! isReady "$prefix/jpeg" "$jpegVersion with jpegint.h"; then
    echo "setup-windows: building libjpeg-turbo $jpegVersion for Windows"
    src=$(sourcePackage libjpeg-turbo "$jpegVersion")
    cmake -S "$src" -B "$src/build" "${crossCMake[@]}" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF >/dev/null
    nice -n 5 cmake --build "$src/build" -j "$jobs" >/dev/null
    cmake --install "$src/build" >/dev/null
    cp "$src/jpegint.h" "$prefix/include/"
    rm -rf "$src"
    mkdir -p "$prefix/jpeg" && echo "$jpegVersion with jpegint.h" > "$prefix/jpeg/.mistwright-ready"
fi

if ! isReady "$prefix/gtest" "$gtestVersion"; then
    echo "setup-windows: building GoogleTest $gtestVersion for Windows"
    src=$(sourcePackage googletest "$gtestVersion")
    cmake -S "$src" -B "$src/build" "${crossCMake[@]}" -Dgtest_disable_pthreads=OFF >/dev/null
    nice -n 5 cmake --build "$src/build" -j "$jobs" >/dev/null
    cmake --install "$src/build" >/dev/null
    rm -rf "$src"
    mkdir -p "$prefix/gtest" && echo "$gtestVersion" > "$prefix/gtest/.mistwright-ready"
fi

# The same FFTW as Debian's libfftw3-dev on Linux: single precision with SSE2, AVX and
# AVX2 kernels, chosen at run time by the processor. MinGW has none of the aligned
# allocators FFTW's build looks for, so FFTW aligns its blocks itself (the configure
# option --with-our-malloc, which FFTW's CMake build does not offer).
if ! isReady "$prefix/fftw" "$fftwVersion"; then
    echo "setup-windows: building FFTW $fftwVersion for Windows (single precision)"
    src=$(sourcePackage fftw3 "$fftwVersion")
    cmake -S "$src" -B "$src/build" "${crossCMake[@]}" -DENABLE_FLOAT=ON -DENABLE_SSE=ON -DENABLE_SSE2=ON \
        -DENABLE_AVX=ON -DENABLE_AVX2=ON -DENABLE_THREADS=OFF -DENABLE_OPENMP=OFF -DBUILD_TESTS=OFF \
        -DDISABLE_FORTRAN=ON -DCMAKE_C_FLAGS=-DWITH_OUR_MALLOC >/dev/null
    nice -n 5 cmake --build "$src/build" -j "$jobs" >/dev/null
    cmake --install "$src/build" >/dev/null
    rm -rf "$src"
    mkdir -p "$prefix/fftw" && echo "$fftwVersion" > "$prefix/fftw/.mistwright-ready"
fi

if ! isReady "$prefix/benchmark" "$benchmarkVersion"; then
    echo "setup-windows: building Google Benchmark $benchmarkVersion for Windows"
    src=$(sourcePackage benchmark "$benchmarkVersion")
    # Debian builds it with its version given, as its patches stop reading Git tags.
    cmake -S "$src" -B "$src/build" "${crossCMake[@]}" -DGIT_VERSION=1.7.1 -DBENCHMARK_ENABLE_TESTING=OFF \
        -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF >/dev/null
    nice -n 5 cmake --build "$src/build" -j "$jobs" >/dev/null
    cmake --install "$src/build" >/dev/null
    rm -rf "$src"
    mkdir -p "$prefix/benchmark" && echo "$benchmarkVersion" > "$prefix/benchmark/.mistwright-ready"
fi

echo "setup-windows: Windows toolchain and libraries ready in $win"
