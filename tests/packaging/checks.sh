# Sourced by the packaging tests: checks that report every failure, then one
# verdict at the end (finish), instead of stopping at the first.
failures=0

check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok:   $what"
    else
        echo "FAIL: $what"
        failures=$((failures + 1))
    fi
}

# check with a message of what was found instead.
checkEqual() {
    local what=$1 expected=$2 actual=$3
    if [ "$expected" = "$actual" ]; then
        echo "ok:   $what"
    else
        printf 'FAIL: %s\n  expected: %s\n  found:    %s\n' "$what" "$expected" "$actual"
        failures=$((failures + 1))
    fi
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
}

# The one file of a pattern in a folder, or a failure.
onlyFile() {
    local matches=("$1"/$2)
    if [ ${#matches[@]} -ne 1 ] || [ ! -f "${matches[0]}" ]; then
        echo "expected one $2 in $1, found: ${matches[*]}" >&2
        exit 1
    fi
    echo "${matches[0]}"
}
