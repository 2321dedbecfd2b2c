"""What the renderer's benchmarks share: the renderer's own responses as sox FIR files,
the sox command that applies one as the renderer does, and runs pinned to cores with
their wall time, CPU time and peak memory measured."""
import array
import os
import subprocess
import tempfile
import time

import soundlibrary

here = os.path.dirname(os.path.abspath(__file__))
defaultRenderer = os.path.join(here, "..", "..", "build", "release", "tools", "render", "mistwright-render")
distances = ["10", "25", "50", "100"]
taps = 4096


def wavData(path):
    """The bytes of a WAV file's data chunk."""
    with open(path, "rb") as file:
        raw = file.read()
    position = 12
    while position + 8 <= len(raw):
        name, size = raw[position:position + 4], int.from_bytes(raw[position + 4:position + 8], "little")
        if name == b"data":
            return raw[position + 8:position + 8 + size]
        position += 8 + size + size % 2
    raise ValueError("%s has no data chunk" % path)


def designResponses(renderer, scratch, distances, rates):
    """The renderer's own response at each sample rate and distance, as sox `fir` coefficient
    files: an impulse rendered through it, 4096 taps. Returns {(rate, distance): path}."""
    impulses = os.path.join(scratch, "impulses")
    rendered = os.path.join(scratch, "impulses-rendered")
    os.makedirs(impulses)

    # Mono 32-bit float (16 bits are too coarse for the taps' tail).
    for rate in rates:
        signal = array.array("f", [0.0] * (2 * taps))
        signal[0] = 1.0
        with open(os.path.join(impulses, "impulse-%d.wav" % rate), "wb") as file:
            file.write(soundlibrary.wavBytes(signal.tobytes(), rate, 1, "float32"))

    subprocess.run([renderer, "--quiet", "--distance", ",".join(distances), impulses, "--output-dir", rendered],
                   check=True, stdout=subprocess.DEVNULL)
    responses = {}

    for rate in rates:
        for distance in distances:
            name = "impulse-%d-%sm.wav" % (rate, distance) if len(distances) > 1 else "impulse-%d.wav" % rate
            response = array.array("f", wavData(os.path.join(rendered, name))[:4 * taps])
            responses[rate, distance] = os.path.join(scratch, "fir-%d-%sm.txt" % (rate, distance))
            with open(responses[rate, distance], "w") as file:
                file.writelines("%.9g\n" % tap for tap in response)

    return responses


def soxFirArguments(source, target, response, frames):
    """sox's arguments to filter source into target with a response of `taps` taps, in the
    target's format (by its name) and the source's depth.

    sox's fir effect takes a response for linear phase and advances its output by
    (taps - 1) / 2 samples; the renderer's is minimum phase, with no delay to remove.
    Padding the input by as much and keeping the first `frames` samples gives the
    convolution the renderer computes, of the same length. Always ten arguments."""
    return ["-V1", source, target, "pad", "%ds" % ((taps - 1) // 2), "fir", response, "trim", "0", "%ds" % frames]


def pinned(cpus, command):
    return ["taskset", "-c", ",".join(str(cpu) for cpu in cpus)] + command


def busySeconds(cpus):
    """Seconds these cores have spent busy since boot (anything but idle and I/O wait)."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0
    with open("/proc/stat") as file:
        for line in file:
            fields = line.split()
            if fields[0].startswith("cpu") and fields[0][3:].isdigit() and int(fields[0][3:]) in cpus:
                values = [int(value) for value in fields[1:9]]
                total += sum(values) - values[3] - values[4]
    return total / ticks


def run(command, stdin=None, stdout=None, cpus=()):
    """Runs a command and waits for it with wait4, so that its own resources are measured,
    not those of every child so far. Returns wall seconds, CPU seconds (user + system of
    it and the children it waited for), its peak resident memory in MiB (the largest
    of those processes), its exit status and the end of its standard error; with `cpus`,
    also `others`: the CPU seconds that something else took on those cores meanwhile.

    The peak comes from /usr/bin/time: a process keeps the peak of the one it was forked
    from across exec, so wait4's own figure would be this script's size when it is larger."""
    with tempfile.TemporaryFile() as errors, tempfile.NamedTemporaryFile("r") as peak:
        busy = busySeconds(cpus)
        start = time.monotonic()
        process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name] + command, stdin=stdin or subprocess.DEVNULL,
                                   stdout=stdout or subprocess.DEVNULL, stderr=errors)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - start
        busy = busySeconds(cpus) - busy
        process.returncode = os.waitstatus_to_exitcode(status)
        errors.seek(0)
        tail = errors.read()[-2000:].decode(errors="replace")
        lines = peak.read().split()  # "Command exited with non-zero status N" comes first on failure
        peakKiB = int(lines[-1]) if lines and lines[-1].isdigit() else 0

    cpu = usage.ru_utime + usage.ru_stime
    return dict(wall=wall, cpu=cpu, peakMiB=peakKiB / 1024.0, status=process.returncode, errors=tail, others=max(0.0, busy - cpu))


def runChecked(command, **options):
    result = run(command, **options)
    if result["status"] != 0:
        raise SystemExit("%s failed (exit status %d):\n%s" % (" ".join(command), result["status"], result["errors"]))
    return result
