#!/usr/bin/env bash
# The packaging made twice from the same build: every file but the installer is
# byte for byte the same (times from the commit, fixed owners and order).
#   reproducible-test.sh DIST DIST_AGAIN
set -euo pipefail
. "$(dirname "$0")/checks.sh"

for f in "$1"/*; do
    name=$(basename "$f")
    case $name in
        *-setup.exe | SHA256SUMS) continue ;;
    esac
    check "$name is the same" cmp -s "$f" "$2/$name"
done

finish
