#!/usr/bin/env bash
# The release folder: every file named with the build's version, SHA256SUMS
# verifying all of them, and the version the same in the binaries and packages.
#   dist-test.sh DIST LINUX_BUILD WINDOWS_BUILD
set -euo pipefail
. "$(dirname "$0")/checks.sh"

dist=$1 linux=$2 windows=$3
version=$(cat "$linux/version.txt")
release=${version%%+*}
debian="$version-1"

expected="Mistwright-$version-linux-x86_64.tar.gz
Mistwright-$version-windows-x64-setup.exe
Mistwright-$version-windows-x64.debug
Mistwright-$version-windows-x64.zip
SHA256SUMS
mistwright-$version-source.tar.gz
mistwright-dbgsym_${debian}_amd64.deb
mistwright_${debian}_amd64.deb"
checkEqual "the release files, named with version $version" "$expected" "$(cd "$dist" && ls -1 | LC_ALL=C sort)"

check "SHA256SUMS verifies" bash -c "cd '$dist' && sha256sum --quiet --strict -c SHA256SUMS"
checkEqual "SHA256SUMS covers every other file" "$(cd "$dist" && ls -1 | grep -v '^SHA256SUMS$' | LC_ALL=C sort)" \
    "$(awk '{ print $2 }' "$dist/SHA256SUMS" | LC_ALL=C sort)"

# A commit that is not a release tag shows in the build part.
check "the version is the project's $release, with the commit unless built from tag v$release" \
    bash -c "[[ '$version' =~ ^$release(\\+g[0-9a-f]{7}(\\.dirty)?)?\$ ]]"
checkEqual "the Windows build is of the same version" "$version" "$(cat "$windows/version.txt")"

checkEqual "the renderer says it" "mistwright-render $version" "$("$linux/tools/render/mistwright-render" --version)"
checkEqual "the Debian package says it" "$debian" "$(dpkg-deb -f "$dist/mistwright_${debian}_amd64.deb" Version)"

# What hosts show: the plug-in's version, the release part.
for module in "$linux/Mistwright_artefacts/Release/VST3/Mistwright.vst3" "$windows/Mistwright_artefacts/Release/VST3/Mistwright.vst3"; do
    checkEqual "$(basename "$(dirname "$(dirname "$(dirname "$(dirname "$module")")")")")'s moduleinfo.json names $release" \
        "$release" "$(tr -d '\r' < "$module/Contents/Resources/moduleinfo.json" | sed -n 's/^ *"Version": "\(.*\)",\?$/\1/p' | head -n 1)"
done

# The installer's and the module's version blocks, read from the files.
versionStrings() { iconv -f UTF-16LE -t UTF-8 -c < "$1" | tr -c '[:print:]' '\n' | grep -A1 -x "$2" | tail -n 1; }
installer="$dist/Mistwright-$version-windows-x64-setup.exe"
checkEqual "the installer's version block names it" "$version" "$(versionStrings "$installer" ProductVersion)"
checkEqual "the Windows module's version block names the release" "$release" \
    "$(versionStrings "$windows/Mistwright_artefacts/Release/VST3/Mistwright.vst3/Contents/x86_64-win/Mistwright.vst3" ProductVersion)"

# The source archive is the tree of the built commit, with the commit filled in.
source="$dist/mistwright-$version-source.tar.gz"
check "the source archive holds the build files and the JUCE patches" bash -c \
    "tar -tzf '$source' | grep -qx 'mistwright-$version/CMakeLists.txt' && tar -tzf '$source' | grep -q 'mistwright-$version/scripts/patches/.*\\.patch'"
commit=$(tar -xzOf "$source" "mistwright-$version/cmake/source-commit.txt" | head -n 1)
check "the source archive names its commit ($commit)" bash -c "[[ '$commit' =~ ^[0-9a-f]{40}\$ ]] && [[ '$version' != *+g* || '$version' == *+g${commit:0:7}* ]]"

finish
