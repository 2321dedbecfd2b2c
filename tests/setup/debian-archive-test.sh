#!/usr/bin/env bash
# Runs scripts/debian-archive.sh on every folder of sample apt sources under
# tests/setup/fixtures: each holds apt/ (the sources), codename (the machine's
# release) and expected (the archive's address, or "none" where there is none).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
selector=${1:-$here/../../scripts/debian-archive.sh}
failures=0
count=0
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

for fixture in "$here"/fixtures/*/; do
    name=$(basename "$fixture")
    expected=$(cat "$fixture/expected")
    count=$((count + 1))

    if actual=$(bash "$selector" "$fixture/apt" "$(cat "$fixture/codename")" 2>"$errors"); then
        status=0
    else
        status=$?
    fi
    message=$(cat "$errors")

    if [ "$expected" = "none" ]; then
        if [ "$status" -ne 1 ] || [ -n "$actual" ] || [[ "$message" != *"no source in"* ]]; then
            echo "FAIL $name: expected no archive and a message, got status $status, '$actual', '$message'"
            failures=$((failures + 1))
        fi
    elif [ "$status" -ne 0 ] || [ "$actual" != "$expected" ]; then
        echo "FAIL $name: expected $expected, got status $status, '$actual' $message"
        failures=$((failures + 1))
    fi
done

echo "$((count - failures)) of $count fixture folders pass"
[ "$count" -gt 0 ] && [ "$failures" -eq 0 ]
