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
