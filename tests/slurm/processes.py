#!/usr/bin/env python3
"""Finds, freezes and kills the processes of the cluster test, always by their ids:
    processes.py freeze-mid-slice STATE NODE RENDERER LISTS SECONDS
        waits for NODE's renderer to have written some but not all of its slice's
        outputs (LISTS/K.txt lists slice K's), stops it there (SIGSTOP) and prints
        "K PID"
    processes.py kill-node STATE NODE SECONDS
        SIGKILLs NODE's slurmd, its slurmstepd and the tasks they started, and
        prints how many processes that was
    processes.py kill-all STATE SECONDS
        SIGKILLs every process of the cluster in STATE that is still there, and
        fails naming those that are not gone by the deadline
A process is the cluster's when it holds a file of STATE open (the daemons hold
their logs, a slurmstepd its node's slurmd log) or when it is a job's task under
this cluster's configuration (SLURM_JOB_ID and STATE/slurm.conf in its
environment). A task is NODE's when its SLURMD_NODENAME says so. slurmstepd
overwrites its environment with its title, which is why its log tells its node."""
import os
import signal
import sys
import time


def environment(pid):
    try:
        with open("/proc/%d/environ" % pid, "rb") as file:
            pairs = (entry.partition(b"=") for entry in file.read().split(b"\0") if entry)
            return {key.decode(errors="replace"): value.decode(errors="replace") for key, _, value in pairs}
    except OSError:
        return {}


def openFiles(pid):
    try:
        folder = "/proc/%d/fd" % pid
        return [os.readlink(os.path.join(folder, fd)) for fd in os.listdir(folder)]
    except OSError:
        return []


def isGone(pid):
    try:
        with open("/proc/%d/stat" % pid) as file:
            return file.read().rpartition(")")[2].split()[0] == "Z"
    except OSError:
        return True


def ownLine():
    """This process and its ancestors: the test itself, never to be killed."""
    pids, pid = set(), os.getpid()
    while pid > 1:
        pids.add(pid)
        try:
            with open("/proc/%d/stat" % pid) as file:
                pid = int(file.read().rpartition(")")[2].split()[1])
        except OSError:
            break
    return pids


def clusterProcesses(state, node=None):
    configuration, own, found = os.path.join(state, "slurm.conf"), ownLine(), []
    log = None if node is None else os.path.join(state, "slurmd-%s.log" % node)
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in own or isGone(int(name)):
            continue
        pid = int(name)
        files = openFiles(pid)
        holdsState = any(f == log if log else f.startswith(state + "/") for f in files)
        env = environment(pid)
        isTask = env.get("SLURM_CONF") == configuration and "SLURM_JOB_ID" in env
        if holdsState or (isTask and (node is None or env.get("SLURMD_NODENAME") == node)):
            found.append(pid)
    return found


def signalAll(pids, number):
    for pid in pids:
        try:
            os.kill(pid, number)
        except ProcessLookupError:
            pass


def waitUntilGone(pids, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if all(isGone(pid) for pid in pids):
            return []
        time.sleep(0.02)
    return [pid for pid in pids if not isGone(pid)]


def freezeMidSlice(state, node, renderer, lists, seconds):
    renderer = os.path.realpath(renderer)
    deadline = time.monotonic() + seconds
    configuration = os.path.join(state, "slurm.conf")
    while time.monotonic() < deadline:
        # By the program first: reading every process's open files would slow each look.
        for pid in (int(name) for name in os.listdir("/proc") if name.isdigit()):
            try:
                if os.path.realpath("/proc/%d/exe" % pid) != renderer:
                    continue
            except OSError:
                continue
            env = environment(pid)
            if env.get("SLURM_CONF") != configuration or env.get("SLURMD_NODENAME") != node:
                continue
            slice = env.get("SLURM_ARRAY_TASK_ID")
            with open(os.path.join(lists, "%s.txt" % slice)) as file:
                outputs = file.read().split()

            def written():
                return sum(os.path.exists(output) for output in outputs)

            if 0 < written() < len(outputs):
                os.kill(pid, signal.SIGSTOP)
                # Stopped, it writes nothing more: what is on the disk now is what it leaves.
                if 0 < written() < len(outputs) and not isGone(pid):
                    print(slice, pid, written(), len(outputs))
                    return 0
                os.kill(pid, signal.SIGCONT)
        time.sleep(0.005)
    print("no renderer of %s was seen between its first and last output" % node, file=sys.stderr)
    return 1


def killNode(state, node, seconds):
    # Stopped first, all of them, so that none starts another before the others die.
    stopped, deadline = set(), time.monotonic() + seconds
    while time.monotonic() < deadline:
        fresh = [pid for pid in clusterProcesses(state, node) if pid not in stopped]
        if not fresh:
            break
        signalAll(fresh, signal.SIGSTOP)
        stopped.update(fresh)
    signalAll(stopped, signal.SIGKILL)
    left = waitUntilGone(stopped, max(deadline - time.monotonic(), 1))
    if left:
        print("still running after SIGKILL: %s" % left, file=sys.stderr)
        return 1
    print(len(stopped))
    return 0


def killAll(state, seconds):
    pids = clusterProcesses(state)
    signalAll(pids, signal.SIGKILL)
    left = waitUntilGone(pids, seconds) + [pid for pid in clusterProcesses(state) if pid not in pids]
    for pid in left:
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as file:
                print("left running: %d %s" % (pid, file.read().replace(b"\0", b" ").decode(errors="replace")), file=sys.stderr)
        except OSError:
            pass
    return 1 if left else 0


if __name__ == "__main__":
    command, arguments = sys.argv[1], sys.argv[2:]
    if command == "freeze-mid-slice":
        sys.exit(freezeMidSlice(arguments[0], arguments[1], arguments[2], arguments[3], float(arguments[4])))
    if command == "kill-node":
        sys.exit(killNode(arguments[0], arguments[1], float(arguments[2])))
    if command == "kill-all":
        sys.exit(killAll(arguments[0], float(arguments[1])))
    sys.exit("unknown command %s" % command)
