#!/usr/bin/env bash
# Sets up the machine, builds the plug-in in Release and installs it into ~/.vst3.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"

"$root/scripts/setup.sh"

export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target Mistwright_VST3

bundle="$build/Mistwright_artefacts/Release/VST3/Mistwright.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Mistwright.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Mistwright.vst3"
