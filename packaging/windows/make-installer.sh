#!/usr/bin/env bash
# Makes the Windows installer from a staged folder (packaging/build-dist.sh
# stages one; the installer test stages an older version to upgrade from):
#
#   packaging/windows/make-installer.sh STAGE VERSION OUTFILE
#
# STAGE holds Mistwright.vst3/ (the bundle), presets/ (the factory presets),
# LICENSE.txt and Mistwright.ico. The file lists that the installer installs and
# the uninstaller removes are made from it, so the two always agree.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
stage=$(cd "$1" && pwd)
version=$2
outFile=$3
release=${version%%+*}

[[ $release =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "make-installer: '$version' is not a version" >&2; exit 2; }

windowsPath() { local p=$1; echo "${p//\//\\}"; }

{
    echo '!macro installFiles'
    (cd "$stage" && find Mistwright.vst3 -type f | sort) | while read -r f; do
        echo "    SetOutPath \"\$COMMONFILES64\\VST3\\$(windowsPath "$(dirname "$f")")\""
        echo "    File \"\${STAGE}/$f\""
    done
    echo '    SetOutPath "${PRESET_DIR}"'
    (cd "$stage/presets" && find . -maxdepth 1 -type f -name '*.vstpreset' -printf '%f\n' | sort) | while read -r f; do
        echo "    File \"\${STAGE}/presets/$f\""
    done
    echo '!macroend'

    echo '!macro uninstallFiles'
    (cd "$stage" && find Mistwright.vst3 -type f | sort) | while read -r f; do
        echo "    Delete \"\$COMMONFILES64\\VST3\\$(windowsPath "$f")\""
    done
    (cd "$stage" && find Mistwright.vst3 -type d | sort -r) | while read -r d; do
        echo "    RMDir \"\$COMMONFILES64\\VST3\\$(windowsPath "$d")\""
    done
    (cd "$stage/presets" && find . -maxdepth 1 -type f -name '*.vstpreset' -printf '%f\n' | sort) | while read -r f; do
        echo "    Delete \"\${PRESET_DIR}\\$f\""
    done
    echo '    RMDir "${PRESET_DIR}"'
    echo '    RMDir "$APPDATA\VST3 Presets\${PUBLISHER}"'
    echo '    RMDir "$APPDATA\VST3 Presets"'
    echo '!macroend'
} > "$stage/files.nsh"

log=$(mktemp)
trap 'rm -f "$log"' EXIT

if ! makensis -V2 -NOCD -INPUTCHARSET UTF8 \
        "-DVERSION=$version" "-DVERSION_QUAD=$release.0" "-DSTAGE=$stage" "-DOUTFILE=$outFile" \
        "$here/Mistwright.nsi" > "$log" 2>&1; then
    cat "$log" >&2
    echo "make-installer: makensis failed" >&2
    exit 1
fi
