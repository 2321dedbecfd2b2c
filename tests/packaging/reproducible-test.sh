#!/usr/bin/env bash
# The packaging made twice from the same build gives the same bytes, the installer
# included: times come from the commit, owners are root, order is sorted.
#   reproducible-test.sh DIST DIST_AGAIN
set -euo pipefail
. "$(dirname "$0")/checks.sh"

checkEqual "the same files" "$(cd "$1" && ls -1)" "$(cd "$2" && ls -1)"
for f in "$1"/*; do
    check "$(basename "$f") is the same" cmp -s "$f" "$2/$(basename "$f")"
done

finish
