#!/usr/bin/env bash
# Runs a Windows program under Wine in a private prefix (CMake's cross-compiling
# emulator for the Windows build):   scripts/wine-run.sh PREFIX PROGRAM [ARGS...]
#   scripts/wine-run.sh PREFIX --start    starts that prefix's Wine server and services
#   scripts/wine-run.sh PREFIX --stop     ends them
# No Mono or Gecko installers, and no crash debugger: a crash ends the program with
# a failure at once instead of waiting in winedbg. The first call starts a Wine
# server that stays for a minute after the last program, and Wine's own services,
# with their output detached: they outlive the program and would otherwise keep the
# caller's output pipe (ctest's, ninja's) open, so that it waited for them.
set -euo pipefail

export WINEPREFIX=$1
shift
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

if [ "${1:-}" = "--stop" ]; then
    [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1 || true
    exit 0
fi

mkdir -p "$WINEPREFIX"

# Wine names its server's folder after the prefix's device and inode numbers. Upstream
# Wine keeps it in /tmp/.wine-UID; Debian's in a folder of its own under $TMPDIR,
# whose name it records in the prefix's "wineserver" file. Missing a running server
# would boot the prefix again, which carries out the renames and deletions pending
# for a restart: a test could then not see what an installer left for one.
serverRunning() {
    local name socket debianFolder
    name=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
    debianFolder=$(cat "$WINEPREFIX/wineserver" 2>/dev/null || true)
    for socket in /tmp/.wine-"$(id -u)"/"$name"/socket ${debianFolder:+"${TMPDIR:-/tmp}/$debianFolder/$name/socket"}; do
        [ -S "$socket" ] && return 0
    done
    return 1
}

# A new session boots the prefix (creating it the first time) before any program runs.
exec 9>"$WINEPREFIX.lock"
flock 9
if ! serverRunning; then
    wineserver -p60 </dev/null >/dev/null 2>&1 || true
    wine wineboot </dev/null >/dev/null 2>&1 || true
fi
flock -u 9
exec 9>&-

[ "${1:-}" = "--start" ] && exit 0

# The C runtime writes text with CRLF line ends, which CMake's reading of the test
# list would take into the names of parameterised tests.
if [[ " $* " == *" --gtest_list_tests "* ]]; then
    set -o pipefail
    wine "$@" | tr -d '\r'
    exit
fi

exec wine "$@"
