#!/usr/bin/env bash
# The Debian package as a user's machine gets it.
#   deb-test.sh fields|lintian|installed DIST LINUX_BUILD
#     fields     control fields, the file list, modes, stripped binaries, the
#                dependencies against what the binaries need, the symbols package
#     lintian    no errors
#     installed  unpacked into a scratch root: the host-contract tests load the
#                bundle from there, the presets restore, the renderer runs from there
set -euo pipefail
. "$(dirname "$0")/checks.sh"

mode=$1 dist=$2 linux=$3
version=$(cat "$linux/version.txt")
deb=$(onlyFile "$dist" "mistwright_${version}-1_amd64.deb")
dbgsym=$(onlyFile "$dist" "mistwright-dbgsym_${version}-1_amd64.deb")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

bundle=usr/lib/vst3/Mistwright.vst3
module=$bundle/Contents/x86_64-linux/Mistwright.so
presets=usr/share/vst3/presets/Kestrelbay/Mistwright

fields() {
    checkEqual "Package" mistwright "$(dpkg-deb -f "$deb" Package)"
    checkEqual "Version" "$version-1" "$(dpkg-deb -f "$deb" Version)"
    checkEqual "Architecture" amd64 "$(dpkg-deb -f "$deb" Architecture)"
    checkEqual "Section" sound "$(dpkg-deb -f "$deb" Section)"
    check "Maintainer, Installed-Size and Description are set" bash -c \
        "[ -n \"\$(dpkg-deb -f '$deb' Maintainer)\" ] && [[ \$(dpkg-deb -f '$deb' Installed-Size) =~ ^[0-9]+\$ ]] && [ -n \"\$(dpkg-deb -f '$deb' Description)\" ]"

    # The files: exactly these, owned by root, with Debian's modes.
    local expected
    expected=$( (
        cd "$linux/Mistwright_artefacts/Release/VST3" && find Mistwright.vst3 -type f | sed 's,^,./usr/lib/vst3/,'
        cd "$linux/presets" && find . -name '*.vstpreset' | sed "s,^\./,./$presets/,"
        printf '%s\n' ./usr/bin/mistwright-render ./usr/share/man/man1/mistwright-render.1.gz \
            ./usr/share/doc/mistwright/copyright ./usr/share/doc/mistwright/changelog.Debian.gz ./usr/share/doc/mistwright/changelog.gz
    ) | LC_ALL=C sort)
    checkEqual "the files in the package" "$expected" \
        "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | LC_ALL=C sort)"
    checkEqual "every entry is owned by root" "" "$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')"
    check "the renderer is 0755, the module and the rest 0644" bash -c \
        "dpkg-deb -c '$deb' | awk '\$1 ~ /^-/ { print \$1, \$6 }' | while read -r mode path; do
             case \$path in ./usr/bin/mistwright-render) [ \"\$mode\" = -rwxr-xr-x ] ;; *) [ \"\$mode\" = -rw-r--r-- ] ;; esac || { echo \"\$mode \$path\"; exit 1; }
         done"

    dpkg-deb -x "$deb" "$scratch/root"
    dpkg-deb -x "$dbgsym" "$scratch/symbols"

    # Stripped, with the symbols in the -dbgsym package under the build ID.
    for binary in "$module" usr/bin/mistwright-render; do
        local id
        id=$(readelf -n "$scratch/root/$binary" 2> /dev/null | awk '/Build ID:/ { print $3 }')
        check "$binary is stripped" bash -c "! readelf -S '$scratch/root/$binary' | grep -qE ' \\.(symtab|debug_info) '"
        check "$binary's symbols are in the dbgsym package by build ID $id" \
            test -s "$scratch/symbols/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
        check "$binary's symbols have its function names" bash -c \
            "readelf -S '$scratch/symbols/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug' | grep -q ' \\.symtab '"
    done
    checkEqual "the dbgsym package depends on this version" "mistwright (= $version-1)" "$(dpkg-deb -f "$dbgsym" Depends)"

    # Depends was computed from the binaries: every library they need belongs to a
    # package it names, and it names no package for libraries they do not need.
    local depends needed library path owner
    depends=$(dpkg-deb -f "$deb" Depends)
    local cache
    cache=$(ldconfig -p)
    needed=$(readelf -d "$scratch/root/$module" "$scratch/root/usr/bin/mistwright-render" | awk '/NEEDED/ { gsub(/[][]/, "", $5); print $5 }' | sort -u)
    for library in $needed; do
        path=$(awk -v lib="$library" '$1 == lib && /x86-64/ { print $NF }' <<< "$cache" | head -n 1)
        # Debian 12 merges /lib into /usr/lib, but dpkg knows the files by the name
        # they were packaged under: look the real file up by its multiarch name.
        owner=$(dpkg -S "*/x86_64-linux-gnu/$(basename "$(readlink -f "$path")")" 2>/dev/null | cut -d: -f1 | sort -u | head -n 1 || true)
        check "Depends names ${owner:-(no package)}, which has $library" bash -c \
            "[ -n '$owner' ] && tr ',|' '\n\n' <<< '$depends' | awk '{ print \$1 }' | grep -qxF '$owner'"
    done
    check "Depends names the libFLAC the renderer needs, with a version" bash -c "grep -qE 'libflac[0-9]+ \\(>= ' <<< '$depends'"
    finish
}

runLintian() {
    # Errors fail; warnings and the rest are printed (docs/releasing.md says why they stay).
    lintian --fail-on error --display-level '>=warning' --tag-display-limit 0 "$deb"
}

installed() {
    dpkg-deb -x "$deb" "$scratch/root"
    local root="$scratch/root"

    # The host-contract tests, with the module and the presets from their installed places.
    check "the host-contract tests pass on the installed bundle and presets" \
        env MISTWRIGHT_VST3_MODULE="$root/$module" MISTWRIGHT_PRESET_DIR="$root/$presets" \
        "$linux/tests/host/MistwrightHostTests" --gtest_brief=1 \
        --gtest_filter='HostModule.*:HostFactory.*:HostInstance.*:HostState.*:*/HostProcessing.*:*/HostBusArrangement.*:FactoryPresets.*'

    # The installed renderer finds the installed plug-in by itself.
    local work="$scratch/work"
    mkdir -p "$work"
    checkEqual "the installed renderer's version" "mistwright-render $version" "$("$root/usr/bin/mistwright-render" --version)"
    check "the installed renderer's help names the installed bundle as its default" bash -c \
        "'$root/usr/bin/mistwright-render' --help | grep -qF '$root/usr/lib/vst3/Mistwright.vst3'"
    check "the installed renderer renders its test signal through the installed plug-in" bash -c \
        "cd '$work' && '$root/usr/bin/mistwright-render' --distance 100 --quiet > '$work/out.txt' 2>&1 || { cat '$work/out.txt'; exit 1; }"
    check "it reports the ISO 9613-1 loss at 10 kHz" grep -qE '10 kHz +-15\.88 dB +-15\.88 dB' "$work/out.txt"
    check "its output is in the current folder, not beside the installed program" \
        bash -c "[ -s '$work/mistwright-default-wet.wav' ] && [ ! -e '$root/usr/bin/mistwright-default-wet.wav' ]"

    # Found on the PATH, as users run it, it still finds the installed plug-in.
    check "started by its name from the PATH, it hosts the installed plug-in" bash -c \
        "cd '$work' && PATH='$root/usr/bin:'\"\$PATH\" mistwright-render --distance 40 --quiet mistwright-default-dry.wav far.wav | grep -qF 'plug-in    Mistwright ($root/usr/lib/vst3/Mistwright.vst3)'"

    # Loading a bundle that is not there says so and fails.
    check "a missing bundle is refused with a message" bash -c \
        "! '$root/usr/bin/mistwright-render' --plugin '$work/none.vst3' --quiet 2> '$work/err.txt' && grep -q 'no plug-in at' '$work/err.txt'"
    finish
}

case $mode in
    fields) fields ;;
    lintian) runLintian ;;
    installed) installed ;;
    *) echo "deb-test: unknown mode $mode" >&2; exit 2 ;;
esac
