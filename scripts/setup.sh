#!/usr/bin/env bash
# Installs everything the build needs, idempotently:
#   - Debian packages (compiler, CMake, Ninja, ccache, JUCE's Linux dependencies,
#     GoogleTest, Google Benchmark, FFTW, libFLAC, the X-Resource client library
#     (the soak counts the X server's resources with it), Xvfb and xwd (screen grabs),
#     clang for the fuzzer, NSIS and lintian for the release files, sox, flac and GNU time for
#     the renderer's benchmarks, Slurm and munge for the one-node cluster the batch test
#     starts);
#   - JUCE 8.0.6 from Debian's source package (trixie, 8.0.6+ds-2), unpacked with
#     its Debian patches into .deps/ of this checkout, then our patches from
#     scripts/patches/ (re-unpacked whenever those change).
# The machine's own apt configuration is read but never changed: the source
# package comes through a private apt configuration under .deps/apt.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps="$root/.deps"
juceVersion="8.0.6+ds-2"
juceDir="$deps/juce-8.0.6"

packages=(
    build-essential cmake ninja-build ccache pkg-config dpkg-dev patch
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libgl-dev zlib1g-dev libpng-dev libjpeg-dev libflac-dev libsndfile1-dev libxres-dev
    libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev
    xvfb xauth x11-apps clang libclang-rt-14-dev
    python3 python3-numpy python3-png fonts-urw-base35
    nsis lintian zip unzip sox ffmpeg flac time
    slurmctld slurmd slurm-client munge
)

"$root/scripts/debian-packages.sh" setup "${packages[@]}"

# The Windows module's cross toolchain and libraries.
"$root/scripts/setup-windows.sh"

# The ready mark holds the checksum of our patches, so that a changed patch set
# unpacks JUCE afresh instead of patching an already patched tree.
patches=("$root"/scripts/patches/*.patch)
patchSum=$(cat "${patches[@]}" | sha256sum | cut -d ' ' -f 1)

if [ -f "$juceDir/.mistwright-ready" ] && [ "$(cat "$juceDir/.mistwright-ready")" = "$patchSum" ]; then
    echo "setup: JUCE $juceVersion already in $juceDir"
    exit 0
fi

# The archive address comes from the machine's own apt sources (deb822 or one-line
# form): the Debian archive of this release, not another vendor's repository.
uri=$("$root/scripts/debian-archive.sh") || exit 1

apt="$deps/apt"
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/src"
echo "deb-src $uri trixie main" > "$apt/sources.list"
touch "$apt/status"

echo "setup: fetching JUCE source package $juceVersion"
"$root/scripts/private-apt.sh" "$apt" -qq update
(cd "$apt/src" && "$root/scripts/private-apt.sh" "$apt" -qq --download-only source "juce=$juceVersion")

rm -rf "$juceDir"
dsc=$(ls "$apt/src"/juce_*.dsc | head -n 1)
dpkg-source --no-check -x "$dsc" "$juceDir" >/dev/null

for patchFile in "${patches[@]}"; do
    patch -d "$juceDir" -p1 --forward --quiet < "$patchFile"
done

echo "$patchSum" > "$juceDir/.mistwright-ready"
echo "setup: JUCE $juceVersion unpacked into $juceDir, with ${#patches[@]} patch(es)"
