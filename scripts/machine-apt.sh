#!/usr/bin/env bash
# Runs the machine's apt-get, waiting its turn for the package manager's locks:
#   scripts/machine-apt.sh WHO APT-GET-ARGS...
# Another apt or dpkg run may hold them (on a fresh desktop, the unattended upgrades
# that start at boot). This waits for them up to 10 minutes, saying what it waits
# for, then fails naming the lock. WHO names the caller in what it prints.
# MISTWRIGHT_APT_LOCK_TIMEOUT (seconds) shortens the wait, for tests.
set -euo pipefail

who=$1
shift

timeout=${MISTWRIGHT_APT_LOCK_TIMEOUT:-600}
if ! [[ $timeout =~ ^[0-9]+$ ]]; then
    echo "$who: MISTWRIGHT_APT_LOCK_TIMEOUT must be a whole number of seconds, not '$timeout'" >&2
    exit 2
fi
deadline=$((SECONDS + timeout))

# The locks where this machine's apt configuration puts them. apt-get waits for dpkg's
# own two (DPkg::Lock::Timeout), but not for the lists' (update) nor the download
# folder's (install), and says nothing while it waits under -qq: so this script
# waits for all four first, and apt's timeout covers the moment between.
eval "$(apt-config shell lists Dir::State::Lists/d archives Dir::Cache::Archives/d status Dir::State::status/f)"
admin=$(dirname "$status")
locks=("$admin/lock-frontend" "$admin/lock" "${lists%/}/lock" "${archives%/}/lock")

# Prints "process PID (NAME)" for the holder of an fcntl lock on FILE, or "another
# process" where the kernel does not tell; fails if nobody holds one. /proc/locks
# names a file by its device (major:minor, hex) and inode.
lockHolder() {
    local dev ino key kind pid id name
    [ -r /proc/locks ] || return 1
    read -r dev ino < <(stat -c '%d %i' "$1" 2>/dev/null) || return 1
    key=$(printf '%02x:%02x:%d' $((((dev >> 8) & 0xfff) | ((dev >> 32) & ~0xfff))) \
        $(((dev & 0xff) | ((dev >> 12) & ~0xff))) "$ino")
    while read -r _ kind _ _ pid id _; do
        # "->" marks a process that waits for the lock, not one that holds it.
        if [ "$id" != "$key" ] || [ "$kind" = "->" ]; then
            continue
        fi
        if [ "$pid" -gt 0 ] 2>/dev/null && name=$(cat "/proc/$pid/comm" 2>/dev/null); then
            echo "process $pid ($name)"
        else
            echo "another process"
        fi
        return 0
    done < /proc/locks
    return 1
}

# Says what is waited for, once for each lock and holder.
waitingFor=""
sayWaiting() {
    [ "$1" != "$waitingFor" ] || return 0
    waitingFor=$1
    echo "$who: waiting for the package manager's lock $1 (up to $((deadline - SECONDS)) s more)"
}

giveUp() {
    echo "$who: gave up after $timeout s waiting for the package manager's lock $1." >&2
    echo "$who: another apt or dpkg run holds it (unattended upgrades, a software centre, an install in another terminal); let it finish, then run this again." >&2
    exit 1
}

# Prints the first of the locks that is held, with its holder; fails if none is.
heldLock() {
    local lock holder
    for lock in "${locks[@]}"; do
        if holder=$(lockHolder "$lock"); then
            echo "$lock, held by $holder"
            return 0
        fi
    done
    return 1
}

# Returns once none of the locks is held, or gives up at the deadline.
waitForLocks() {
    local busy
    while busy=$(heldLock); do
        [ "$SECONDS" -lt "$deadline" ] || giveUp "$busy"
        sayWaiting "$busy"
        sleep 1
    done
}

# What apt-get says when another process has a lock (in the C locale; not when the
# caller may not open it), the line that follows, and the lock it names with its
# holder, if it says so.
lockFailure='^E: (Could not get lock .*(It is held by|Resource temporarily unavailable)|Unable to acquire the dpkg frontend lock .*another process)'
lockFollowUp='^E: Unable to lock (directory|the download directory)'
lockNamed() {
    sed -n -E 's/^E: Could not get lock ([^ ]+)\. It is held by (process [0-9]+ \([^)]*\)).*/\1, held by \2/p;
               s/^E: Unable to acquire the dpkg frontend lock \(([^)]+)\).*/\1/p' "$1" | head -n 1
}

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

while :; do
    waitForLocks
    remaining=$((deadline - SECONDS))
    # apt-get's errors go on to stderr as they come, but for those about its locks.
    set +e
    {
        apt-get -o "DPkg::Lock::Timeout=$((remaining > 0 ? remaining : 0))" "$@" 2>&1 1>&3 3>&- |
            tee "$errors" | grep --line-buffered -v -E "$lockFailure|$lockFollowUp" >&2
        status=${PIPESTATUS[0]}
    } 3>&1
    set -e
    [ "$status" -ne 0 ] || exit 0

    # A lock taken between the look and apt-get's start (it fails at once then,
    # before doing anything), or one that apt-get waited for until the deadline.
    if ! busy=$(heldLock); then
        grep -q -E "$lockFailure" "$errors" || exit "$status" # its own errors said why
        busy=$(lockNamed "$errors")
        busy=${busy:-"of apt or dpkg"}
    fi
    [ "$SECONDS" -lt "$deadline" ] || giveUp "$busy"
    sayWaiting "$busy"
    sleep 1
done
