#!/usr/bin/env bash
# Runs the Slurm array job of docs/batch.md, as it stands, on a one-node cluster
# of its own, and checks that the slices' outputs and their merged report equal
# those of the unsharded job byte for byte (times aside):
#   tests/slurm/array-job-test.sh BUILD_DIR
# munged, slurmctld and slurmd get a configuration and state folder of this test's
# own (their own key, socket and ports), and are stopped when it ends, however it
# ends; nothing of the machine's own Slurm or munge setup is read or changed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "$1" && pwd)
renderer="$build/tools/render/mistwright-render"
state=$(mktemp -d "${TMPDIR:-/tmp}/mistwright-slurm.XXXXXX")
pids=()
# Every Slurm command of this test reads this configuration, never the machine's.
export SLURM_CONF="$state/slurm.conf"

stopCluster() {
    [ -f "$SLURM_CONF" ] && scontrol shutdown >/dev/null 2>&1 || true

    # Each daemon by its own id; a last resort after a deadline.
    for pid in "${pids[@]}"; do
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done

    [ -n "${KEEP_STATE:-}" ] || rm -rf "$state"
}
trap stopCluster EXIT

fail() { echo "slurm test: $*" >&2; for log in "$state"/*.log; do echo "--- $log" >&2; tail -n 20 "$log" >&2; done; exit 1; }

# Waits up to a minute for a command to succeed.
waitFor() {
    for _ in $(seq 600); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    fail "gave up waiting for: $*"
}

# Two ports that no one listens on, told apart.
read -r -a ports < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')

user=$(id -un)
host=$(hostname -s)
mkdir -p "$state/munge" "$state/ctld" "$state/spool"
chmod 700 "$state/munge"

# munge: its own key and socket.
head -c 1024 /dev/urandom > "$state/munge/munge.key"
chmod 400 "$state/munge/munge.key"
socket="$state/munge/munge.socket"
munged --foreground --force --key-file="$state/munge/munge.key" --socket="$socket" \
    --pid-file="$state/munge/munged.pid" --log-file="$state/munged.log" --seed-file="$state/munge/munged.seed" \
    >"$state/munged.out" 2>&1 &
pids+=($!)
waitFor test -S "$socket"

cat > "$state/slurm.conf" <<EOF
ClusterName=mistwright-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=${ports[0]}
SlurmdPort=${ports[1]}
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$state/ctld
SlurmdSpoolDir=$state/spool
SlurmctldPidFile=$state/slurmctld.pid
SlurmdPidFile=$state/slurmd.pid
SlurmctldLogFile=$state/slurmctld.log
SlurmdLogFile=$state/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SlurmdParameters=config_overrides
ReturnToService=2
MpiDefault=none
MailProg=/bin/true
# Enough CPUs for every task of the array at once, whatever the machine has: the
# tasks are small, and task/none binds them to nothing.
NodeName=$host NodeAddr=127.0.0.1 CPUs=64 State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -D -i -f "$SLURM_CONF" >"$state/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$host" >"$state/slurmd.out" 2>&1 &
pids+=($!)
waitFor sh -c 'sinfo --noheader --states=idle --format=%n | grep -q .'

# The assets: a few short files of several lengths, where the documented script expects them.
assets="$state/assets"
mkdir -p "$assets/sounds" "$assets/reports"
python3 - "$assets/sounds" <<'EOF'
import random, struct, sys, wave
generator = random.Random(7)
for index, (channels, frames) in enumerate([(2, 4800), (1, 3000), (2, 12000), (1, 700), (2, 2400)]):
    with wave.open("%s/sound%d.wav" % (sys.argv[1], index), "wb") as file:
        file.setnchannels(channels)
        file.setsampwidth(2)
        file.setframerate(48000)
        file.writeframes(struct.pack("<%dh" % (channels * frames), *(generator.randint(-9000, 9000) for _ in range(channels * frames))))
EOF

# The script exactly as docs/batch.md gives it; the assets folder comes from the
# environment it documents, the renderer from PATH.
sed -n '/^# render.sh: /,/^```$/p' "$root/docs/batch.md" | sed '$d' > "$state/render.sh.body"
{ echo '#!/bin/sh'; cat "$state/render.sh.body"; } > "$assets/render.sh"
grep -q -- '--shard "$SLURM_ARRAY_TASK_ID/$N"' "$assets/render.sh" || fail "docs/batch.md holds no render.sh"
slices=$(sed -n 's/^N=\([0-9]*\)$/\1/p' "$assets/render.sh")
PATH="$(dirname "$renderer"):$PATH"
export PATH MISTWRIGHT_ASSETS="$assets"

# The same job unsharded first, on this machine, in the same place, then set aside.
cd "$assets"
"$renderer" --quiet --jobs 2 --distance 10,25,50,100 --format flac --report whole.json sounds/ --output-dir baked/ >/dev/null
mv baked whole

# With deadlines: a cluster that stops scheduling ends the test instead of hanging it.
timeout 600 sbatch --wait --quiet --output="$state/slice-%a.log" --array="1-$slices" render.sh || fail "the array job failed"
timeout 300 sbatch --wait --quiet --output="$state/merge.log" --wrap \
    'cd "$MISTWRIGHT_ASSETS" && mistwright-render --merge-reports reports/slice-*.json --report baked/report.json' || fail "the merge failed"

whole=("$assets"/whole/*.flac)
[ "${#whole[@]}" -eq 20 ] || fail "the whole job wrote ${#whole[@]} outputs, not 20"
diff -r --exclude=report.json "$assets/baked" "$assets/whole" || fail "the slices' outputs differ from the whole job's"

withoutTimes() {
    python3 - "$1" <<'EOF'
import json, sys
report = json.load(open(sys.argv[1]))
for key in ("elapsedSeconds", "jobs"):
    report.pop(key, None)
for entry in report["outputs"]:
    for key in ("elapsedSeconds", "pluginSeconds", "fileSeconds"):
        entry.pop(key, None)
print(json.dumps(report, indent=1, sort_keys=True))
EOF
}
diff <(withoutTimes "$assets/baked/report.json") <(withoutTimes "$assets/whole.json") || fail "the merged report differs from the whole job's"
outputs=("$assets"/baked/*.flac)
echo "slurm test: $slices array tasks on a one-node cluster wrote the whole job's ${#outputs[@]} outputs and its report"
