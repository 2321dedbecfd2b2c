#!/usr/bin/env bash
# Checks the built Windows bundle as a Windows user's machine would see it:
#   module-check.sh DLL OBJDUMP      (DLL: the module inside the bundle)
# The DLL exports the three VST3 entry points and nothing else, imports only DLLs
# that come with Windows (the C++ runtime, threads, FFTW and the image libraries
# are linked in), and moduleinfo.json lists the plug-in's three classes.
set -euo pipefail

dll=$1
objdump=$2
bundle=$(dirname "$(dirname "$(dirname "$dll")")")
info="$bundle/Contents/Resources/moduleinfo.json"

# Where 64-bit Windows hosts look: <name>.vst3/Contents/x86_64-win/<name>.vst3.
case "$dll" in
    */Mistwright.vst3/Contents/x86_64-win/Mistwright.vst3) ;;
    *) echo "the module is not where Windows hosts look: $dll"; exit 1 ;;
esac
status=0

[ -f "$dll" ] || { echo "missing $dll"; exit 1; }
[ -f "$info" ] || { echo "missing $info"; exit 1; }

headers=$("$objdump" -p "$dll")

exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ { table = 1; next } table && NF == 0 { table = 0 } table { print $NF }' <<< "$headers" | LC_ALL=C sort | tr '\n' ' ')
if [ "$exports" != "ExitDll GetPluginFactory InitDll " ]; then
    echo "exports: expected ExitDll GetPluginFactory InitDll, found: $exports"
    status=1
fi

# Windows' own DLLs (the API sets among them); anything else would have to be
# shipped beside the module.
systemDlls=" $(echo advapi32 comctl32 comdlg32 crypt32 d2d1 d3d11 dbghelp dcomp dwmapi dwrite dxgi gdi32 imm32 \
                    iphlpapi kernel32 mpr msvcrt netapi32 ole32 oleaut32 rpcrt4 sapi setupapi shcore shell32 \
                    shlwapi user32 usp10 version winmm wininet ws2_32 wtsapi32) "
while read -r dllName; do
    base=$(tr 'A-Z' 'a-z' <<< "${dllName%.*}")
    case "$base" in api-ms-win-*) continue ;; esac
    if [[ "$systemDlls" != *" $base "* ]]; then
        echo "imports $dllName, which Windows does not have"
        status=1
    fi
done < <(awk '/DLL Name:/ { print $3 }' <<< "$headers")

python3 - "$info" <<'PYTHON' || status=1
import json, re, sys
# The SDK writes a comma after the last member of every object and list.
info = json.loads(re.sub(r",(\s*[}\]])", r"\1", open(sys.argv[1]).read()))
expected = {
    "Audio Module Class": "ABCDEF019182FAEB4D616E754D777274",
    "Component Controller Class": "ABCDEF011234ABCD4D616E754D777274",
    "Plugin Compatibility Class": "ABCDEF01C0DEF00D4D616E754D777274",
}
found = {c["Category"]: c["CID"] for c in info["Classes"]}
if info["Name"] != "Mistwright" or found != expected:
    print("moduleinfo.json: name", info["Name"], "classes", found)
    sys.exit(1)
PYTHON

exit $status
