#!/usr/bin/env bash
# Writes the release files from the builds that scripts/build.sh makes
# (build/release for Linux, build/windows for Windows x64):
#
#   packaging/build-dist.sh [OUTPUT_DIR]      (default: dist/ in the checkout)
#
#   Mistwright-VERSION-windows-x64-setup.exe  the Windows installer (NSIS)
#   Mistwright-VERSION-windows-x64.zip        the bundle and presets, by hand
#   Mistwright-VERSION-windows-x64.debug      the Windows module's symbols
#   mistwright_VERSION-1_amd64.deb            the Debian package
#   mistwright-dbgsym_VERSION-1_amd64.deb     its symbols, by build ID
#   Mistwright-VERSION-linux-x86_64.tar.gz    for other distributions
#   mistwright-VERSION-source.tar.gz          the source of all of these
#   SHA256SUMS
#
# The binaries are stripped, their symbols kept beside them. Every file is the same
# byte for byte when made again from the same build: times come from the commit
# (SOURCE_DATE_EPOCH), owners are root, order is sorted.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
here="$root/packaging"
out=${1:-$root/dist}
linux="$root/build/release"
windows="$root/build/windows"

fail() { echo "build-dist: $*" >&2; exit 1; }

for f in "$linux/version.txt" "$windows/version.txt" "$linux/tools/render/mistwright-render" "$linux/presets"; do
    [ -e "$f" ] || fail "$f is missing: run scripts/build.sh first"
done

version=$(cat "$linux/version.txt")
[ "$(cat "$windows/version.txt")" = "$version" ] \
    || fail "the Linux build is of $version, the Windows build of $(cat "$windows/version.txt"): build both again"
release=${version%%+*}
debianVersion="$version-1"

if git -C "$root" rev-parse --git-dir > /dev/null 2>&1; then
    commit=$(git -C "$root" rev-parse HEAD)
    SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
else
    commit=$(sed -n 1p "$root/cmake/source-commit.txt")
    SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(stat -c %Y "$root/CMakeLists.txt")}
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
umask 022

# The output folder keeps whatever else it holds; earlier release files go.
mkdir -p "$out"
out=$(cd "$out" && pwd)
find "$out" -maxdepth 1 -type f \( -name 'Mistwright-*' -o -name 'mistwright[-_]*' -o -name SHA256SUMS \) -delete

stage=$(mktemp -d "$root/build/dist-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT

# Fixed times, modes and no stray write bits, so archives depend on content only.
normalise() {
    find "$@" -type d -exec chmod 0755 {} +
    find "$@" -type f -exec chmod go-w,u+w {} +
    find "$@" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# Strips IN into OUT and keeps its symbols in DEBUG, which OUT names by
# .gnu_debuglink (and, on Linux, by its build ID).
splitSymbols() {
    local objcopy=$1 in=$2 outFile=$3 debug=$4
    "$objcopy" --only-keep-debug "$in" "$debug"
    "$objcopy" --strip-all --remove-section=.comment --add-gnu-debuglink="$debug" "$in" "$outFile"
}

substitute() {
    sed -e "s/@VERSION@/$version/g" -e "s/@DEBIAN_VERSION@/$debianVersion/g" \
        -e "s/@COMMIT@/${commit:0:7}/g" -e "s/@DATE@/$(date -R -d "@$SOURCE_DATE_EPOCH")/g" "$1"
}

# The notices, with the full texts of the licences they name that Debian keeps.
notices="$stage/NOTICES.txt"
{
    cat "$here/NOTICES.txt"
    for licence in GPL-2 GPL-3 Apache-2.0; do
        printf '\n\n%s\n\n' "======================================================================"
        cat "/usr/share/common-licenses/$licence"
    done
} > "$notices"

licenceText() {
    cat "$root/LICENSE"
    printf '\n\n'
    cat "$notices"
}

presetFiles=("$linux/presets"/*.vstpreset)
[ -e "${presetFiles[0]}" ] || fail "no factory presets in $linux/presets"

#==============================================================================
# Linux: the bundle and the renderer, stripped.
linuxBundle="$linux/Mistwright_artefacts/Release/VST3/Mistwright.vst3"
linuxModule=Contents/x86_64-linux/Mistwright.so
bin="$stage/linux-bin"
mkdir -p "$bin"
cp -R "$linuxBundle" "$bin/Mistwright.vst3"
splitSymbols objcopy "$linuxBundle/$linuxModule" "$bin/Mistwright.vst3/$linuxModule" "$bin/Mistwright.so.debug"
splitSymbols objcopy "$linux/tools/render/mistwright-render" "$bin/mistwright-render" "$bin/mistwright-render.debug"
chmod 0644 "$bin/Mistwright.vst3/$linuxModule"
chmod 0755 "$bin/mistwright-render"

# A prefix laid out as hosts and the renderer expect: PREFIX/lib/vst3 for the
# bundle, PREFIX/share/vst3/presets for the presets, PREFIX/bin for the program.
layPrefix() {
    local prefix=$1
    mkdir -p "$prefix/bin" "$prefix/lib/vst3" "$prefix/share/man/man1" "$prefix/share/vst3/presets/Kestrelbay/Mistwright"
    cp -R "$bin/Mistwright.vst3" "$prefix/lib/vst3/"
    cp "$bin/mistwright-render" "$prefix/bin/"
    cp "${presetFiles[@]}" "$prefix/share/vst3/presets/Kestrelbay/Mistwright/"
}

#==============================================================================
# The Debian package and its symbols, built the way Debian's tools build one:
# dependencies from the binaries (dpkg-shlibdeps), the control file from
# debian/control and debian/changelog (dpkg-gencontrol).
deb="$stage/deb"
package="$deb/debian/mistwright"
mkdir -p "$deb/debian"
cp "$here/debian/control" "$deb/debian/control"
substitute "$here/debian/changelog.in" > "$deb/debian/changelog"

layPrefix "$package/usr"
gzip -9n < "$root/docs/mistwright-render.1" > "$package/usr/share/man/man1/mistwright-render.1.gz"
docs="$package/usr/share/doc/mistwright"
mkdir -p "$docs"
# Debian keeps no copy of the AGPL: its text goes into the copyright file.
sed -e 's/^$/./' -e 's/^/ /' "$root/LICENSE" > "$stage/agpl.txt"
sed -e "/@AGPL_TEXT@/{r $stage/agpl.txt" -e 'd}' "$here/debian/copyright.in" > "$docs/copyright"
gzip -9n < "$deb/debian/changelog" > "$docs/changelog.Debian.gz"
gzip -9n < "$here/changelog" > "$docs/changelog.gz"

symbols="$deb/debian/mistwright-dbgsym"
buildIds=()
for pair in "Mistwright.so.debug:lib/vst3/Mistwright.vst3/$linuxModule" "mistwright-render.debug:bin/mistwright-render"; do
    id=$(readelf -n "$package/usr/${pair#*:}" 2> /dev/null | awk '/Build ID:/ { print $3 }')
    [ -n "$id" ] || fail "${pair#*:} has no build ID"
    mkdir -p "$symbols/usr/lib/debug/.build-id/${id:0:2}"
    cp "$bin/${pair%%:*}" "$symbols/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    buildIds+=("$id")
done
mkdir -p "$symbols/usr/share/doc"
ln -s mistwright "$symbols/usr/share/doc/mistwright-dbgsym"

normalise "$package" "$symbols"
chmod 0755 "$package/usr/bin/mistwright-render"
chmod 0644 "$package/usr/lib/vst3/Mistwright.vst3/$linuxModule"

(
    cd "$deb"
    dpkg-shlibdeps -Tdebian/mistwright.substvars \
        debian/mistwright/usr/bin/mistwright-render \
        "debian/mistwright/usr/lib/vst3/Mistwright.vst3/$linuxModule" 2> debian/shlibdeps.log \
        || { cat debian/shlibdeps.log >&2; exit 1; }
    echo "misc:Depends=" >> debian/mistwright.substvars
    mkdir -p debian/mistwright/DEBIAN debian/mistwright-dbgsym/DEBIAN
    dpkg-gencontrol -pmistwright -Pdebian/mistwright -Tdebian/mistwright.substvars -fdebian/files
    dpkg-gencontrol -pmistwright-dbgsym -Pdebian/mistwright-dbgsym -fdebian/files \
        -DAuto-Built-Package=debug-symbols "-DBuild-Ids=${buildIds[*]}"
    for p in mistwright mistwright-dbgsym; do
        (cd "debian/$p" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
        chmod 0644 "debian/$p/DEBIAN/control" "debian/$p/DEBIAN/md5sums"
        touch -d "@$SOURCE_DATE_EPOCH" "debian/$p/DEBIAN" "debian/$p/DEBIAN"/*
        dpkg-deb --root-owner-group -Zxz --build "debian/$p" "$out/${p}_${debianVersion}_amd64.deb" > /dev/null
    done
)

#==============================================================================
# The Linux archive: the same prefix, with the manual page and an install text.
name="Mistwright-$version-linux-x86_64"
tree="$stage/tar/$name"
layPrefix "$tree"
cp "$root/docs/mistwright-render.1" "$tree/share/man/man1/"
substitute "$here/linux/INSTALL.txt" > "$tree/INSTALL.txt"
cp "$root/LICENSE" "$tree/LICENSE"
cp "$notices" "$tree/NOTICES.txt"
normalise "$tree"
chmod 0755 "$tree/bin/mistwright-render"

deterministicTar() {
    tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
        --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime -cf - "$@" | gzip -9n
}
(cd "$stage/tar" && deterministicTar "$name") > "$out/$name.tar.gz"

#==============================================================================
# Windows: the bundle, stripped, for the installer and the zip.
windowsBundle="$windows/Mistwright_artefacts/Release/VST3/Mistwright.vst3"
windowsModule=Contents/x86_64-win/Mistwright.vst3
win="$stage/windows"
mkdir -p "$win/presets"
cp -R "$windowsBundle" "$win/Mistwright.vst3"
splitSymbols x86_64-w64-mingw32-objcopy "$windowsBundle/$windowsModule" "$win/Mistwright.vst3/$windowsModule" \
    "$stage/Mistwright-$version-windows-x64.debug"
install -m 0644 "$stage/Mistwright-$version-windows-x64.debug" "$out/"
cp "${presetFiles[@]}" "$win/presets/"
licenceText | sed 's/$/\r/' > "$win/LICENSE.txt"
/usr/bin/python3 "$here/make-icon.py" "$root/Resources/atomknob_grid_16x8.png" "$win/Mistwright.ico"

normalise "$win"
"$here/windows/make-installer.sh" "$win" "$version" "$out/Mistwright-$version-windows-x64-setup.exe"

name="Mistwright-$version-windows-x64"
zipTree="$stage/zip/$name"
mkdir -p "$zipTree/VST3 Presets/Kestrelbay/Mistwright"
cp -R "$win/Mistwright.vst3" "$zipTree/"
cp "${presetFiles[@]}" "$zipTree/VST3 Presets/Kestrelbay/Mistwright/"
substitute "$here/windows/INSTALL.txt" | sed 's/$/\r/' > "$zipTree/INSTALL.txt"
cp "$win/LICENSE.txt" "$zipTree/LICENSE.txt"
normalise "$zipTree"
(cd "$stage/zip" && find "$name" -print | sort | zip -X -9 -q "$out/$name.zip" -@)

#==============================================================================
# The complete corresponding source: the tree at the built commit (JUCE itself
# comes from Debian's source package, as docs/building.md says).
name="mistwright-$version-source"
if git -C "$root" rev-parse --git-dir > /dev/null 2>&1; then
    [ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] \
        || echo "build-dist: warning: the tree differs from commit ${commit:0:7}; the source archive holds the commit" >&2
    git -C "$root" archive --format=tar --prefix="mistwright-$version/" HEAD | gzip -9n > "$out/$name.tar.gz"
else
    (cd "$root/.." && deterministicTar --exclude="./$(basename "$root")/build*" --exclude="./$(basename "$root")/.deps" \
        --exclude="./$(basename "$root")/dist" --transform="s,^$(basename "$root"),mistwright-$version," \
        "$(basename "$root")") > "$out/$name.tar.gz"
fi

(cd "$out" && find . -maxdepth 1 -type f \( -name 'Mistwright-*' -o -name 'mistwright[-_]*' \) -printf '%f\n' \
    | sort | xargs -d '\n' sha256sum > SHA256SUMS)

echo "build-dist: Mistwright $version in $out:"
(cd "$out" && ls -l --time-style=+ Mistwright-* mistwright[-_]* SHA256SUMS | awk '{ printf "  %10s  %s\n", $5, $NF }')
