#!/usr/bin/env bash
# Runs the Slurm array job of docs/batch.md on a three-node cluster of its own and
# loses a node while the job runs: its slurmd and the task it is running are killed
# with SIGKILL halfway through the task's slice. Slurm marks the node down and
# requeues the task on the others; the job must complete, its outputs equal the
# unsharded job's byte for byte, its merged report equal that job's (times aside),
# and no temporary file be left in the output folder:
#   tests/slurm/node-loss-test.sh BUILD_DIR
# munged, slurmctld and the three slurmd (one host, one port each) get a
# configuration and state folder of this test's own, and are stopped with every
# task they started when it ends, however it ends; nothing of the machine's own
# Slurm or munge setup is read or changed.
set -euo pipefail

# What the documented script keeps of a slice's earlier, interrupted run: with
# --update, a requeued task renders only what its killed run had not finished, and
# removes what that run left. (--force here renders the requeued slice again whole,
# and leaves the killed run's temporary files; the checks below allow for that.)
keepFlag=--update

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here="$root/tests/slurm"
build=$(cd "$1" && pwd)
renderer="$build/tools/render/mistwright-render"
state=$(mktemp -d "${TMPDIR:-/tmp}/mistwright-slurm.XXXXXX")
nodes=(node1 node2 node3)
lost=node2
pids=() # munged first, then Slurm's daemons
# Every Slurm command of this test reads this configuration, never the machine's.
export SLURM_CONF="$state/slurm.conf"

stopCluster() {
    local status=$?
    [ -f "$SLURM_CONF" ] && timeout 20 scontrol shutdown >/dev/null 2>&1 || true

    # Slurm's daemons end by themselves after the shutdown, within a deadline;
    # munged when told to.
    for pid in "${pids[@]:1}"; do
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    done
    kill "${pids[0]}" 2>/dev/null || true
    # What is left (a daemon past its deadline, a slurmstepd and its task, which a
    # shutdown leaves running) is killed by its id, and must then be gone.
    python3 "$here/processes.py" kill-all "$state" 10 || { echo "slurm test: processes were left running" >&2; status=1; }
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done

    [ -n "${KEEP_STATE:-}" ] || rm -rf "$state"
    exit "$status"
}
trap stopCluster EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "slurm test: $*" >&2
    for log in "$state"/*.log; do echo "--- $log" >&2; tail -n 20 "$log" >&2; done
    exit 1
}

# Waits up to SECONDS for a command to succeed.
waitFor() {
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 10))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    fail "gave up after $seconds s waiting for: $*"
}

# Ports that no one listens on, told apart: slurmctld's, then one per node.
read -r -a ports < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(4)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')

user=$(id -un)
host=$(hostname -s)
mkdir -p "$state/munge" "$state/ctld"
for node in "${nodes[@]}"; do mkdir -p "$state/spool/$node"; done
chmod 700 "$state/munge"

# munge: its own key and socket.
head -c 1024 /dev/urandom > "$state/munge/munge.key"
chmod 400 "$state/munge/munge.key"
socket="$state/munge/munge.socket"
munged --foreground --force --key-file="$state/munge/munge.key" --socket="$socket" \
    --pid-file="$state/munge/munged.pid" --log-file="$state/munged.log" --seed-file="$state/munge/munged.seed" \
    >"$state/munged.out" 2>&1 &
pids+=($!)
waitFor 60 test -S "$socket"

# Several slurmd on one host: one NodeName line each with its own Port, started
# with -N NAME; %n gives each its own spool folder, log and pid file.
# A node whose slurmd stops answering is marked down SlurmdTimeout after its last
# answer, once a ping has also failed (a ping waits up to MessageTimeout): 5 s
# each bring the lost node down in about 15 s instead of the defaults' 5 minutes.
# A node marked down by a slow answer comes back when it registers again
# (ReturnToService=2). Finished tasks stay listed for MinJobAge, longer than the test.
cat > "$SLURM_CONF" <<EOF
ClusterName=mistwright-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=${ports[0]}
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$state/ctld
SlurmdSpoolDir=$state/spool/%n
SlurmctldPidFile=$state/slurmctld.pid
SlurmdPidFile=$state/slurmd-%n.pid
SlurmctldLogFile=$state/slurmctld.log
SlurmdLogFile=$state/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SlurmdParameters=config_overrides
SlurmdTimeout=5
MessageTimeout=5
ReturnToService=2
MinJobAge=600
MpiDefault=none
MailProg=/bin/true
# Four CPUs a node, whatever the machine has: one task of the documented script
# (--cpus-per-task=4) at a time on each, so each node runs several in turn.
NodeName=node1 NodeHostname=$host NodeAddr=127.0.0.1 Port=${ports[1]} CPUs=4 State=UNKNOWN
NodeName=node2 NodeHostname=$host NodeAddr=127.0.0.1 Port=${ports[2]} CPUs=4 State=UNKNOWN
NodeName=node3 NodeHostname=$host NodeAddr=127.0.0.1 Port=${ports[3]} CPUs=4 State=UNKNOWN
PartitionName=test Nodes=node[1-3] Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -D -i -f "$SLURM_CONF" >"$state/slurmctld.out" 2>&1 &
pids+=($!)
for node in "${nodes[@]}"; do
    slurmd -D -f "$SLURM_CONF" -N "$node" >"$state/slurmd-$node.out" 2>&1 &
    pids+=($!)
done
waitFor 60 sh -c '[ "$(sinfo --Node --noheader --states=idle --format=%N | sort -u | wc -l)" -eq 3 ]'

# The assets: a mixed library (WAV, AIFF and FLAC; 16 and 24 bits; mono and stereo;
# 44.1 to 96 kHz; 1 to 4 s), where the documented script expects them. FLAC
# inputs are made by the renderer itself from some of the WAVs.
assets="$state/assets"
mkdir -p "$assets/sounds" "$assets/reports"
python3 "$here/make-library.py" "$assets/sounds" 90 2.5
for index in 00 07 13 31 56 88; do
    "$renderer" --quiet --distance 1 "$assets/sounds/sound$index.wav" "$assets/sounds/sound$index.flac" >/dev/null
    rm "$assets/sounds/sound$index.wav"
done

# The script as docs/batch.md gives it, with $keepFlag for --update (above); the
# assets folder comes from the environment it documents, the renderer from PATH.
sed -n '/^# render.sh: /,/^```$/p' "$root/docs/batch.md" | sed '$d' > "$state/render.sh.body"
grep -q -- '--shard "$SLURM_ARRAY_TASK_ID/$N"' "$state/render.sh.body" || fail "docs/batch.md holds no render.sh"
grep -q -- '^#SBATCH --requeue$' "$state/render.sh.body" || fail "docs/batch.md's render.sh is not requeued"
grep -q -- ' --update ' "$state/render.sh.body" || fail "docs/batch.md's render.sh does not use --update"
{ echo '#!/bin/sh'; sed "s/ --update / $keepFlag /" "$state/render.sh.body"; } > "$assets/render.sh"
slices=$(sed -n 's/^N=\([0-9]*\)$/\1/p' "$assets/render.sh")
PATH="$(dirname "$renderer"):$PATH"
export PATH MISTWRIGHT_ASSETS="$assets"
job=(--distance 10,25,50,100 --format flac sounds/ --output-dir baked/)

# The same job unsharded first, on this machine, in the same place, then set aside;
# and the outputs of each slice, to tell how far a slice has got.
cd "$assets"
"$renderer" --quiet --report whole.json "${job[@]}" >/dev/null
mv baked whole
mkdir "$state/slices"
for slice in $(seq "$slices"); do "$renderer" --list --shard "$slice/$slices" "${job[@]}" > "$state/slices/$slice.txt"; done

# The documented submission: the array, then the merge once all its tasks succeeded.
array=$(sbatch --parsable --output="$state/slice-%a.log" --array="1-$slices" render.sh)
merge=$(sbatch --parsable --output="$state/merge.log" --dependency="afterok:$array" --wrap \
    'cd "$MISTWRIGHT_ASSETS" && mistwright-render --merge-reports reports/slice-*.json --report baked/report.json')

# The node is lost halfway through a slice: its renderer is stopped once it has
# written some of the slice's outputs and not all, then the node's slurmd, its
# slurmstepd and that renderer are killed together.
read -r killedSlice _ written total < <(python3 "$here/processes.py" freeze-mid-slice "$state" "$lost" "$renderer" "$state/slices" 90) \
    || fail "$lost ran no slice that could be caught halfway"
killed=$(python3 "$here/processes.py" kill-node "$state" "$lost" 10) || fail "$lost's processes did not die"
killedAt=$SECONDS
echo "slurm test: killed $lost ($killed processes) with slice $killedSlice at $written of its $total outputs"
waitFor 60 sh -c "sinfo --noheader --nodes=$lost --format=%T | grep -q '^down'"
echo "slurm test: $lost down after $((SECONDS - killedAt)) s"

# Until the merge has run: Slurm holds a requeued task until two minutes after
# its requeue (its begin time). As an operator would, the test lets each such
# task start now; Slurm still chooses where.
taskStates() { scontrol --oneliner show job "$array" | sed -n 's/.*ArrayTaskId=\([0-9]*\) .*JobState=\([A-Z_]*\) Reason=\([^ ]*\) .*Restarts=\([0-9]*\) .* NodeList=\([^ ]*\) .*/\1 \2 \3 \4 \5/p'; }
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ]; do
    mergeState=$(scontrol --oneliner show job "$merge" | sed -n 's/.*JobState=\([A-Z_]*\) Reason=\([^ ]*\).*/\1 \2/p')
    case "$mergeState" in
        COMPLETED*) break ;;
        PENDING\ DependencyNeverSatisfied | FAILED* | CANCELLED* | TIMEOUT* | NODE_FAIL*) fail "the merge ended $mergeState: $(taskStates | tr '\n' ';')" ;;
    esac
    while read -r slice taskState reason _; do
        [ "$taskState $reason" = "PENDING BeginTime" ] && scontrol update jobid="${array}_$slice" StartTime=now
    done < <(taskStates)
    sleep 0.1
done
[[ "$mergeState" == COMPLETED* ]] || fail "the job did not complete within 2 minutes: $(taskStates | tr '\n' ';')"

# Every task succeeded; the lost one was requeued and ran elsewhere.
[ "$(taskStates | wc -l)" -eq "$slices" ] || fail "$(taskStates | wc -l) tasks listed, not $slices"
while read -r slice taskState reason restarts nodeList; do
    [ "$taskState" = COMPLETED ] || fail "task $slice ended $taskState ($reason)"
    if [ "$slice" = "$killedSlice" ]; then
        [ "$restarts" -ge 1 ] && [ "$nodeList" != "$lost" ] || fail "the lost task $slice was not requeued elsewhere (restarts $restarts, on $nodeList)"
    fi
done < <(taskStates)

whole=("$assets"/whole/*.flac)
[ "${#whole[@]}" -eq 360 ] || fail "the whole job wrote ${#whole[@]} outputs, not 360"
temporary=$(cd "$assets" && find baked reports -name '.*' -type f)
if [ "$keepFlag" = --force ]; then
    # --force does not remove the temporary files of the run that was killed;
    # --update does, so that check waits for it.
    [ -z "$temporary" ] || echo "slurm test: left by the killed run, to be removed by --update:" $temporary
    excluded=(--exclude='.*')
else
    [ -z "$temporary" ] || fail "temporary files were left: $temporary"
    # The records name each output's inode and time, which differ from folder to folder.
    excluded=(--exclude=.mistwright-records)
fi
diff -r --exclude=report.json "${excluded[@]}" "$assets/baked" "$assets/whole" || fail "the slices' outputs differ from the whole job's"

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
echo "slurm test: $slices array tasks on three nodes, one lost, wrote the whole job's ${#outputs[@]} outputs and its report"
