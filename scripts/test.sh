#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test through CTest.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"

"$root/scripts/setup.sh"

export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build"

# Editor tests need a display; Xvfb provides one on headless machines.
cd "$build"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --no-tests=error

# The same tests with JUCE's own FFT, the back end of builds without FFTW. Only
# JUCE's juce_dsp.cpp and the tests differ, so the cache serves everything else.
nofftw="$root/build/nofftw"
cmake -S "$root" -B "$nofftw" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMISTWRIGHT_USE_FFTW=OFF -DMISTWRIGHT_BUILD_TOOLS=OFF
cmake --build "$nofftw"
cd "$nofftw"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --no-tests=error
