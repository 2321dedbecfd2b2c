#!/usr/bin/env bash
# Sets up the machine, builds the plug-in in Release, installs it into ~/.vst3 and
# renders the built-in test signal through it; then builds the Windows x64 module,
# and writes the release files (installer, packages, archives) into dist/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"

"$root/scripts/setup.sh"

export CCACHE_BASEDIR="$root"
# Release builds carry line tables: without this, ccache keeps a build folder's
# objects to that folder, and every clone and configuration compiles JUCE again.
export CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMISTWRIGHT_LINE_TABLES=ON
cmake --build "$build" --target Mistwright_VST3 mistwright-render MistwrightPresets

bundle="$build/Mistwright_artefacts/Release/VST3/Mistwright.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Mistwright.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Mistwright.vst3"

# The plug-in's job, heard and seen: the built-in signal rendered as if 100 m away.
"$build/tools/render/mistwright-render" --distance 100 --plot "$build/attenuation-100m.png" --force
echo "Listen to $build/tools/render/mistwright-default-dry.wav and mistwright-default-wet.wav;"
echo "the attenuation curve is $build/attenuation-100m.png"
echo "The renderer's manual: man $build/tools/render/mistwright-render.1"

# The Windows x64 module, cross-built; its manifest helper runs under Wine.
windows="$root/build/windows"
cmake -S "$root" -B "$windows" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMISTWRIGHT_LINE_TABLES=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-x64.cmake"
cmake --build "$windows" --target Mistwright_VST3 MistwrightVersion
"$root/scripts/wine-run.sh" "$windows/wine" --stop
echo "The Windows module is $windows/Mistwright_artefacts/Release/VST3/Mistwright.vst3;"
echo "copy that folder into C:\\Program Files\\Common Files\\VST3 on a Windows machine."

# What a release page publishes: docs/releasing.md.
"$root/packaging/build-dist.sh" "$root/dist"
