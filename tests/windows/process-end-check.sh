#!/usr/bin/env bash
# Checks how the Windows test programs end (tests/TestProcessEnd.cpp) under Wine:
#   process-end-check.sh PROBE EMULATOR...
# The program's static destructors still run and its output is flushed; the exit
# status is the tests' result; a fault after main() still fails the program with
# the access violation's status (0xC0000005, of which Unix sees the low byte, 5).
set -uo pipefail

probe=$1
shift
status=0

while read -r mode expectedStatus expectedOutput; do
    output=$("$@" "$probe" "$mode" </dev/null 2>/dev/null)
    code=$?
    output=${output//$'\r'/}

    if [ "$code" != "$expectedStatus" ]; then
        echo "$mode: exit status $code, expected $expectedStatus"
        status=1
    fi
    if [ "$expectedOutput" != "-" ] && [ "$output" != "${expectedOutput//_/ }" ]; then
        echo "$mode: output '$output', expected '${expectedOutput//_/ }'"
        status=1
    fi
done <<'CASES'
pass                        0 tests_ran,_static_destructor_ran
fail                        1 tests_ran,_static_destructor_ran
fault-in-static-destructor  5 -
CASES

exit $status
