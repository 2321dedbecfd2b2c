#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of the Windows build made
# afresh for it, as on a user's machine: an older version installed first, then
# this one silently over it; the files, the "Apps & features" entry and the
# host-contract tests on the DLL in Common Files; the same version again over
# itself; then the silent uninstall, which must leave nothing of ours and keep the
# user's own presets.
#   installer-test.sh DIST WINDOWS_BUILD CHECKOUT
set -euo pipefail
. "$(dirname "$0")/checks.sh"

dist=$1 windows=$2 root=$3
version=$(cat "$windows/version.txt")
installer=$(onlyFile "$dist" "Mistwright-$version-windows-x64-setup.exe")
zip=$(onlyFile "$dist" "Mistwright-$version-windows-x64.zip")
prefix="$windows/wine-installer"
wine="$root/scripts/wine-run.sh"
scratch=$(mktemp -d)
trap '"$wine" "$prefix" --stop; rm -rf "$scratch"' EXIT

# Wine links the profile's Documents folder into the home folder: a home of the
# test's own keeps the user preset below out of the real one.
export HOME="$scratch/home"
mkdir -p "$HOME"
"$wine" "$prefix" --stop
rm -rf "$prefix"
"$wine" "$prefix" --start

drive="$prefix/drive_c"
bundle="$drive/Program Files/Common Files/VST3/Mistwright.vst3"
presets="$drive/ProgramData/VST3 Presets/Kestrelbay/Mistwright"
installDir="$drive/Program Files/Kestrelbay/Mistwright"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrelbay Mistwright'

runWine() { "$wine" "$prefix" "$@" < /dev/null; }

# reg query prints "    NAME    TYPE    VALUE" lines; the value of one name.
regValue() { runWine reg query "$key" /v "$1" 2> /dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { sub(/^ *[^ ]+ +[^ ]+ +/, ""); print }'; }
uninstallEntries() {
    for view in /reg:64 /reg:32; do
        runWine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s "$view" 2> /dev/null | tr -d '\r'
    done | grep -c 'DisplayName.*Mistwright' || true
}

# Waits for a condition, as the uninstaller finishes in a copy of itself after
# the process that was started has returned.
waitFor() {
    local deadline=$((SECONDS + 120))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

# The user's own preset, where VST3 hosts save them.
userDocuments=$(runWine cmd /c 'echo %USERPROFILE%' | tr -d '\r' | sed 's,^C:,,; s,\\,/,g')
userPreset="$drive$userDocuments/Documents/VST3 Presets/Kestrelbay/Mistwright/My Own Room.vstpreset"
# The new prefix's shell folders are linked while Wine finishes setting it up, which
# on a loaded machine can be after the first program has run: wait for the link.
documentsInHome() {
    case $(readlink -f "$drive$userDocuments/Documents") in
        "$scratch"/*) return 0 ;;
        *) return 1 ;;
    esac
}
waitFor documentsInHome || { echo "the Wine prefix's Documents folder lies outside the test's home ($(readlink -f "$drive$userDocuments/Documents")); not writing there" >&2; exit 1; }
mkdir -p "$(dirname "$userPreset")"
echo "not a factory preset" > "$userPreset"

#==============================================================================
# An older version: this one's files, one more in the bundle and one more preset.
unzip -q "$zip" -d "$scratch/zip"
zipTree="$scratch/zip/Mistwright-$version-windows-x64"
old="$scratch/old"
mkdir -p "$old/presets"
cp -R "$zipTree/Mistwright.vst3" "$old/"
echo "gone in the next version" > "$old/Mistwright.vst3/Contents/Resources/retired.txt"
cp "$zipTree/VST3 Presets/Kestrelbay/Mistwright/"*.vstpreset "$old/presets/"
cp "$old/presets/Sea Fog 200 m.vstpreset" "$old/presets/Retired Preset.vstpreset"
cp "$zipTree/LICENSE.txt" "$old/"
/usr/bin/python3 "$root/packaging/make-icon.py" "$root/Resources/atomknob_grid_16x8.png" "$old/Mistwright.ico"
"$root/packaging/windows/make-installer.sh" "$old" 0.9.0 "$scratch/Mistwright-0.9.0-setup.exe"

check "the older version installs silently" runWine "$scratch/Mistwright-0.9.0-setup.exe" /S
checkEqual "it is listed as 0.9.0" "0.9.0" "$(regValue DisplayVersion)"
check "it installed its extra file" test -f "$bundle/Contents/Resources/retired.txt"

#==============================================================================
check "this version installs silently over it" runWine "$installer" /S
checkEqual "one entry in Apps & features" 1 "$(uninstallEntries)"
checkEqual "DisplayName" Mistwright "$(regValue DisplayName)"
checkEqual "DisplayVersion" "$version" "$(regValue DisplayVersion)"
checkEqual "Publisher" Kestrelbay "$(regValue Publisher)"
checkEqual "InstallLocation" 'C:\Program Files\Kestrelbay\Mistwright' "$(regValue InstallLocation)"
checkEqual "UninstallString" '"C:\Program Files\Kestrelbay\Mistwright\Uninstall.exe"' "$(regValue UninstallString)"
checkEqual "QuietUninstallString" '"C:\Program Files\Kestrelbay\Mistwright\Uninstall.exe" /S' "$(regValue QuietUninstallString)"
checkEqual "DisplayIcon" 'C:\Program Files\Kestrelbay\Mistwright\Mistwright.ico' "$(regValue DisplayIcon)"
check "EstimatedSize is the size in KiB" bash -c "size=\$(( \$(printf '%d' '$(regValue EstimatedSize)') )); [ \$size -gt 1000 ] && [ \$size -lt 100000 ]"
check "the icon and the uninstaller are there" test -s "$installDir/Mistwright.ico" -a -s "$installDir/Uninstall.exe"

checkEqual "the bundle holds the zip's files, nothing stale" \
    "$(cd "$zipTree" && find Mistwright.vst3 -type f | sort)" "$(cd "$(dirname "$bundle")" && find Mistwright.vst3 -type f | sort)"
check "the bundle's files are the zip's" diff -r "$zipTree/Mistwright.vst3" "$bundle"
check "the factory presets are this version's, nothing stale" diff -r "$zipTree/VST3 Presets/Kestrelbay/Mistwright" "$presets"

check "the host-contract tests pass on the DLL in Common Files and the presets in ProgramData" \
    env MISTWRIGHT_VST3_MODULE='C:\Program Files\Common Files\VST3\Mistwright.vst3\Contents\x86_64-win\Mistwright.vst3' \
        MISTWRIGHT_PRESET_DIR='C:\ProgramData\VST3 Presets\Kestrelbay\Mistwright' \
        "$wine" "$prefix" "$windows/tests/host/MistwrightHostTests.exe" --gtest_brief=1 \
        --gtest_filter='HostModule.*:HostFactory.*:HostInstance.*:HostState.*:*/HostProcessing.*:FactoryPresets.*'

check "the same version installs again over itself" runWine "$installer" /S
checkEqual "still one entry" 1 "$(uninstallEntries)"
check "still the same files" diff -r "$zipTree/Mistwright.vst3" "$bundle"

#==============================================================================
check "the quiet uninstall command runs" runWine 'C:\Program Files\Kestrelbay\Mistwright\Uninstall.exe' /S
uninstalled() { [ "$(uninstallEntries)" = 0 ] && [ ! -e "$installDir" ]; }
check "the uninstaller finishes: no entry in Apps & features, no program folder" waitFor uninstalled
check "the bundle is gone" test ! -e "$bundle"
check "the factory presets and their folders are gone" test ! -e "$drive/ProgramData/VST3 Presets"
check "the program folder is gone" test ! -e "$drive/Program Files/Kestrelbay"
check "the user's own preset is still there" grep -q "not a factory preset" "$userPreset"

# The uninstaller finishes in a copy of itself in the user's Temp folder, which it
# marks for Windows to remove at the next restart, as every NSIS uninstaller does.
# Wine carries such marks out whenever a session for the prefix starts, which may or
# may not have happened by now, so the test waits for the copy to end, restarts the
# session itself, and looks at what a user has after a restart.
uninstallerCopyEnded() {
    local pid
    for pid in $(pgrep -f '~nsu.*\.tmp\\Un\.exe' || true); do
        tr '\0' '\n' < "/proc/$pid/environ" 2> /dev/null | grep -qxF "WINEPREFIX=$prefix" && return 1
    done
    return 0
}
check "the uninstaller's copy in Temp ends" waitFor uninstallerCopyEnded
"$wine" "$prefix" --stop
"$wine" "$prefix" --start

# NSIS marks the copy's folder for removal before the copy itself, so the folder,
# not yet empty then, stays behind empty; its files must be gone.
temp="$drive$userDocuments/Temp"
checkEqual "after a restart no file of the uninstaller's copy is left in Temp" "" "$(cd "$temp" && find . -path './~nsu*' -type f)"
checkEqual "after a restart nothing named after us is left in the prefix" "" \
    "$(cd "$drive" && find . \( -iname '*mistwright*' -o -iname '*kestrelbay*' \) -print)"
check "the user's own preset is still there after the restart" grep -q "not a factory preset" "$userPreset"

finish
