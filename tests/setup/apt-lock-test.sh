#!/usr/bin/env bash
# scripts/machine-apt.sh while another process holds one of the package manager's
# locks: it says what it waits for and goes on once the lock is free, or, with a
# short MISTWRIGHT_APT_LOCK_TIMEOUT, fails naming the lock. The dpkg frontend lock is
# the machine's own; apt-get install runs on dpkg, which is installed, without
# upgrades or removals and on empty package lists, so nothing is done to the
# machine. The lists and download folders are the test's own (APT_CONFIG), so that
# apt-get update reads no source and leaves the machine's lists alone. Also checks
# that scripts/private-apt.sh takes none of the machine's locks. Needs root.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scripts=$here/../../scripts

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: holding the package manager's locks needs root"
    exit 77
fi

scratch=$(mktemp -d)
holderPid=""
cleanUp() {
    [ -z "$holderPid" ] || kill "$holderPid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanUp EXIT

failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# Waits up to SECONDS for COMMAND to succeed, looking every tenth of a second.
waitFor() {
    local seconds=$1 deadline
    shift
    deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

mkdir -p "$scratch/lists/partial" "$scratch/cache/archives/partial"
: > "$scratch/sources.list"
cat > "$scratch/apt.conf" <<EOF
Dir::State::Lists "$scratch/lists/";
Dir::Cache "$scratch/cache/";
Dir::Etc::SourceList "$scratch/sources.list";
Dir::Etc::SourceParts "/dev/null";
EOF
export APT_CONFIG=$scratch/apt.conf LC_ALL=C

frontend=/var/lib/dpkg/lock-frontend
listsLock=$scratch/lists/lock
archivesLock=$scratch/cache/archives/lock

# Holds fcntl locks on the files, as apt and dpkg take them, until released; waits
# for them if a real apt run on this machine has them (up to 10 minutes).
holdLocks() {
    python3 -c '
import fcntl, os, sys, time
for path in sys.argv[1:]:
    fcntl.lockf(os.open(path, os.O_RDWR | os.O_CREAT, 0o640), fcntl.LOCK_EX)
print(os.getpid(), flush=True)
while True:
    time.sleep(3600)
' "$@" > "$scratch/holder" &
    holderPid=$!
    waitFor 600 test -s "$scratch/holder" || { echo "could not take $* within 10 minutes"; exit 1; }
    [ "$(cat "$scratch/holder")" = "$holderPid" ] || { echo "the lock holder is not process $holderPid"; exit 1; }
}

releaseLocks() {
    kill "$holderPid"
    wait "$holderPid" 2>/dev/null
    holderPid=""
    rm -f "$scratch/holder"
}

# Each case: its name, the lock held, the apt-get arguments that take that lock
# (apt-get clean empties the test's own download folder), and those that
# machine-apt.sh runs. apt-get install runs on dpkg, without upgrades or removals.
install="-qq install -y --no-upgrade --no-remove dpkg"
cases=(
    "update waits for the lists lock|$listsLock|-qq update|-qq update"
    "install waits for the dpkg frontend lock|$frontend|$install|$install"
    "install waits for the download folder's lock|$archivesLock|-qq clean|$install"
)

for entry in "${cases[@]}"; do
    IFS='|' read -r name lock probe step <<< "$entry"
    read -r -a probeArgs <<< "$probe"
    read -r -a stepArgs <<< "$step"
    out=$scratch/out

    # apt itself sees the lock as taken.
    holdLocks "$lock"
    apt-get "${probeArgs[@]}" > "$out" 2>&1 && status=0 || status=$?
    if [ "$status" -eq 0 ] || ! grep -q -F "Could not get lock $lock. It is held by process $holderPid" "$out"; then
        fail "$name: apt-get ${probeArgs[*]} did not see $lock held by $holderPid (status $status): $(cat "$out")"
    fi

    # Waits, saying once for what, and goes on once the lock is free; prints
    # nothing else (apt-get -qq with nothing to do).
    "$scripts/machine-apt.sh" test "${stepArgs[@]}" > "$out" 2>&1 &
    aptPid=$!
    waiting="test: waiting for the package manager's lock $lock, held by process $holderPid (python3)"
    waitFor 120 eval 'grep -q -F "$waiting" "$out" || ! kill -0 "$aptPid" 2>/dev/null'
    grep -q -F "$waiting" "$out" && sawLine=1 || sawLine=0
    kill -0 "$aptPid" 2>/dev/null && stillWaiting=1 || stillWaiting=0
    releaseLocks
    wait "$aptPid" && status=0 || status=$?
    if [ "$sawLine" -ne 1 ] || [ "$stillWaiting" -ne 1 ] || [ "$status" -ne 0 ] || [ "$(wc -l < "$out")" -ne 1 ]; then
        fail "$name: expected one line '$waiting' while it waits, then success; saw the line: $sawLine," \
            "still waiting at it: $stillWaiting, status $status, output: $(cat "$out")"
    fi

    # Gives up at a short deadline, with its own message only.
    holdLocks "$lock"
    MISTWRIGHT_APT_LOCK_TIMEOUT=1 "$scripts/machine-apt.sh" test "${stepArgs[@]}" > "$out" 2>&1 && status=0 || status=$?
    releaseLocks
    if [ "$status" -eq 0 ] ||
        ! grep -q -F "test: gave up after 1 s waiting for the package manager's lock $lock, held by process" "$out" ||
        ! grep -q -F "let it finish, then run this again" "$out" || grep -q '^E:' "$out"; then
        fail "$name, 1 s timeout: expected our message naming $lock, got status $status: $(cat "$out")"
    fi
done

# The private configuration locks nothing of the machine's: it goes on while another
# process holds all of them.
holdLocks "$frontend" /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock
private=$scratch/private
mkdir -p "$private/lists/partial" "$private/cache/archives/partial"
: > "$private/sources.list"
: > "$private/status"
if ! (cd "$scratch" && "$scripts/private-apt.sh" "$private" -qq update) > "$scratch/out" 2>&1; then
    fail "private-apt.sh update while the machine's locks are held: $(cat "$scratch/out")"
fi
releaseLocks

count=$((${#cases[@]} * 3 + 1))
echo "$((count - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
