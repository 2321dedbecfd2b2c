#!/usr/bin/env python3
"""A bake of a mixed sound library by mistwright-render at 1, 2, 4, 8 ... N jobs, each run
pinned with taskset to as many cores, and beside each in the same run what a user
could write instead: sox's fir effect with the renderer's own 4096-tap responses,
run over the same (input, distance) pairs by xargs -P on the same cores.

The library is generated (make-library.py's, soundlibrary.py) or an existing one is
reused. Per job count it prints the --list planning time, wall time, outputs per
second, the throughput's scaling (the fraction of N times one job's), the renderer's
time over sox's, CPU time per second of output audio and peak resident memory; and
once, how far the renderer's outputs lie from sox's.

Usage: tools/benchmark/library-bench.py [--library DIR | --files N [--seed S]] [--jobs 1,2,4,8] [--rounds R]
                                        [--work DIR] [--keep-outputs] [--renderer PATH]
                                        [--distance 10,25,50,100]
"""
import argparse
import array
import collections
import math
import os
import shutil
import subprocess
import tempfile
import time

import renderbench
import soundlibrary


def parseArguments():
    cores = sorted(os.sched_getaffinity(0))
    counts = sorted({1 << k for k in range(len(cores).bit_length()) if 1 << k <= len(cores)} | {len(cores)})
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0], formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", help="an existing library to bake (default: generate one into the work folder)")
    parser.add_argument("--files", type=int, default=2000, help="files of the generated library (default 2000)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the generated library (default 1)")
    parser.add_argument("--jobs", default=",".join(map(str, counts)),
                        help="job counts, each run on as many cores (default %s: powers of two and all %d cores this may use)" % (",".join(map(str, counts)), len(cores)))
    parser.add_argument("--work", help="where to write the library, outputs and responses (default: a new folder in the temporary folder, removed at the end)")
    parser.add_argument("--keep-outputs", action="store_true", help="keep every run's outputs (default: each run's are removed once measured)")
    parser.add_argument("--renderer", default=renderbench.defaultRenderer, help="the renderer to measure (default: this checkout's release build)")
    parser.add_argument("--distance", default=",".join(renderbench.distances), help="the distances (default 10,25,50,100)")
    parser.add_argument("--no-sox", action="store_true", help="leave the sox pipeline out")
    parser.add_argument("--rounds", type=int, default=1,
                        help="runs of each pipeline at each job count, of which the fastest is shown (default 1; on a shared machine 3)")
    options = parser.parse_args()

    try:
        options.jobs = sorted({int(n) for n in options.jobs.split(",")})
    except ValueError:
        parser.error("--jobs takes whole numbers separated by commas, e.g. 1,2,4,8")
    if options.jobs[0] < 1 or options.jobs[-1] > len(cores):
        parser.error("--jobs: each count must be 1 to %d, the cores this process may use (start it under taskset for others)" % len(cores))
    if options.files < 1 or options.rounds < 1:
        parser.error("--files and --rounds must be at least 1")
    if options.library and not os.path.isdir(options.library):
        parser.error("--library %s is not a folder" % options.library)
    if not os.access(options.renderer, os.X_OK):
        parser.error("no renderer at %s: build it, or name one with --renderer" % options.renderer)
    for tool in ["taskset", "xargs", "/usr/bin/time"] + ([] if options.no_sox else ["sox"]):
        if not shutil.which(tool):
            parser.error("%s is missing (scripts/setup.sh installs what the benchmarks need)" % tool)
    options.distances = options.distance.split(",")
    options.cores = cores
    return options


def workFolder(options):
    if options.work is None:
        return tempfile.mkdtemp(prefix="mistwright-library-bench-"), True
    os.makedirs(options.work, exist_ok=True)
    return options.work, False


def newFolder(path):
    """A folder of this run's: never one that holds something already."""
    if os.path.exists(path):
        raise SystemExit("library-bench: %s exists already; give another --work folder, or remove it" % path)
    return path


class Library:
    """The inputs as the renderer's --recursive walk finds them, with their headers."""

    def __init__(self, root):
        self.root = os.path.abspath(root)
        self.files = soundlibrary.listLibrary(self.root)
        if not self.files:
            raise SystemExit("library-bench: %s holds no WAV, AIFF or FLAC files" % root)
        self.info = {}
        for name in self.files:
            try:
                self.info[name] = soundlibrary.audioInfo(os.path.join(self.root, name))
            except (OSError, ValueError) as error:
                raise SystemExit("library-bench: cannot read the header of %s: %s" % (name, error))
        self.seconds = sum(frames / rate for rate, _, frames, _, _ in self.info.values())
        self.bytes = sum(os.path.getsize(os.path.join(self.root, name)) for name in self.files)

    def kind(self, name):
        rate, channels, _, bits, isFloat = self.info[name]
        extension = os.path.splitext(name)[1].lower().replace(".aiff", ".aif")
        return "%s %d-bit%s %s" % (extension[1:].upper(), bits, " float" if isFloat else "", "mono" if channels == 1 else "stereo")

    def describe(self):
        counts = collections.Counter(self.kind(name) for name in self.files)
        rates = collections.Counter(self.info[name][0] for name in self.files)
        folders = len({os.path.dirname(name) for name in self.files})
        return ("%d files in %d folders, %.0f s of audio, %.2f GB; rates %s; kinds: %s"
                % (len(self.files), folders, self.seconds, self.bytes / 1e9,
                   ", ".join("%g kHz %d" % (rate / 1000, count) for rate, count in sorted(rates.items())),
                   ", ".join("%s %d" % item for item in sorted(counts.items()))))


def outputName(name, distance, distances):
    """The renderer's name of an output: the distance in it only where several are baked."""
    stem, extension = os.path.splitext(name)
    return "%s-%sm%s" % (stem, distance, extension) if len(distances) > 1 else name


def warmCache(library):
    """Reads the inputs once, untimed, when they fit in the page cache, so that the first
    run does not pay for the disk and the others not; says which it did."""
    with open("/proc/meminfo") as file:
        available = next(int(line.split()[1]) * 1024 for line in file if line.startswith("MemAvailable:"))
    if library.bytes > available / 2:
        return "inputs not cached (%.1f GB, more than half the %.1f GB of free memory): runs read them from disk" % (library.bytes / 1e9, available / 1e9)
    for name in library.files:
        with open(os.path.join(library.root, name), "rb") as file:
            while file.read(1 << 20):
                pass
    return "inputs read once beforehand, so every run finds them in the page cache"


def soxArguments(library, responses, distances, out, path):
    """The NUL-separated arguments of every sox command, ten per command, written into
    path; the output folders are made here, before the timing."""
    with open(path, "wb") as file:
        for name in library.files:
            rate, _, frames, _, _ = library.info[name]
            os.makedirs(os.path.join(out, os.path.dirname(name)), exist_ok=True)
            for distance in distances:
                arguments = renderbench.soxFirArguments(os.path.join(library.root, name), os.path.join(out, outputName(name, distance, distances)),
                                                        responses[rate, distance], frames)
                file.write(b"".join(os.fsencode(argument) + b"\0" for argument in arguments))


def decoded(path):
    raw = subprocess.run(["sox", "-V1", path, "-t", "f32", "-"], check=True, stdout=subprocess.PIPE).stdout
    return array.array("f", raw)


def comparedInputs(library):
    """The first input of every kind, in the order of the kinds' names."""
    firsts = {}
    for name in library.files:
        firsts.setdefault(library.kind(name), name)
    return [name for _, name in sorted(firsts.items())]


def putAside(library, distances, rendered, aside):
    """Copies the outputs that the comparison needs, so that the renderer's outputs can be
    removed before sox writes its own: one set of outputs on the disk at a time."""
    for name in comparedInputs(library):
        for distance in distances:
            target = os.path.join(aside, outputName(name, distance, distances))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(rendered, outputName(name, distance, distances)), target)
    return aside


def compareOutputs(library, distances, rendered, soxed):
    """The largest difference between the renderer's and sox's outputs for the first file
    of every kind in the library, at every distance, in full-scale units: lines to print."""
    lines = ["", "The renderer's outputs against sox's (the first file of every kind, all distances):",
             "| kind | file | largest difference | dBFS | lengths |", "|---|---|---:|---:|---|"]
    worst = 0.0

    for name in comparedInputs(library):
        kind = library.kind(name)
        largest, lengths = 0.0, "equal"
        for distance in distances:
            a = decoded(os.path.join(rendered, outputName(name, distance, distances)))
            b = decoded(os.path.join(soxed, outputName(name, distance, distances)))
            if len(a) != len(b):
                lengths = "differ: %d and %d samples" % (len(a), len(b))
            largest = max(largest, max(abs(x - y) for x, y in zip(a, b)))
        worst = max(worst, largest)
        lines.append("| %s | %s | %.2e | %.1f | %s |" % (kind, name, largest, decibels(largest), lengths))

    verdict = "agree" if worst < 1e-3 else "DISAGREE"
    lines.append("Largest difference of all: %.2e of full scale (%.1f dBFS): the renderer and sox %s." % (worst, decibels(worst), verdict))
    return lines


def decibels(value):
    return 20 * math.log10(value) if value > 0 else float("-inf")


def planRun(options, library, work, jobs, cpus):
    """The job's --list on these cores; checks that it plans every output."""
    listing = os.path.join(work, "list-%d.txt" % jobs)
    with open(listing, "wb") as file:
        planned = renderbench.runChecked(renderbench.pinned(cpus, [options.renderer, "--list"] + jobArguments(options, library, work, jobs)), stdout=file)
    with open(listing, "rb") as file:
        listed = file.read().count(b"\n")
    os.remove(listing)
    if listed != len(library.files) * len(options.distances):
        raise SystemExit("library-bench: --list planned %d outputs, not %d" % (listed, len(library.files) * len(options.distances)))
    return planned


def jobArguments(options, library, work, jobs):
    return ["--distance", options.distance, "--recursive", "--jobs", str(jobs), library.root, "--output-dir", os.path.join(work, "renderer-%d" % jobs)]


def renderRun(options, library, work, jobs, cpus):
    out = newFolder(os.path.join(work, "renderer-%d" % jobs))
    os.sync()  # the previous run's writes are not this one's
    render = renderbench.runChecked(renderbench.pinned(cpus, [options.renderer, "--quiet"] + jobArguments(options, library, work, jobs)), cpus=cpus)
    checkCount("the renderer", out, len(library.files) * len(options.distances))
    return render, out


def soxRun(options, library, responses, work, jobs, cpus):
    out = newFolder(os.path.join(work, "sox-%d" % jobs))
    commands = os.path.join(work, "sox-arguments-%d" % jobs)
    soxArguments(library, responses, options.distances, out, commands)
    os.sync()
    with open(commands, "rb") as file:
        sox = renderbench.runChecked(renderbench.pinned(cpus, ["xargs", "-0", "-n", "10", "-P", str(jobs), "sox"]), stdin=file, cpus=cpus)
    os.remove(commands)
    checkCount("sox", out, len(library.files) * len(options.distances))
    return sox, out


def fastestOf(rounds, runOnce):
    """The figures of the fastest of several runs, and the last one's outputs (every run
    writes the same); the others' outputs are removed."""
    fastest = None
    for round in range(rounds):
        figures, out = runOnce()
        fastest = figures if fastest is None or figures["wall"] < fastest["wall"] else fastest
        if round < rounds - 1:
            shutil.rmtree(out)
    return fastest, out


def checkCount(who, folder, expected):
    # The renderer's records of its outputs (for --update) are not outputs.
    written = sum(len(files) for path, _, files in os.walk(folder) if ".mistwright-records" not in path.split(os.sep))
    if written != expected:
        raise SystemExit("library-bench: %s wrote %d files into %s, not %d" % (who, written, folder, expected))


def figures(run, one, jobs, outputs, outputSeconds):
    """wall, outputs/s, scaling against one job's run (if measured), CPU per output second, the share
    of its cores it used, peak, the share others took."""
    return ["%.2f" % run["wall"], "%.0f" % (outputs / run["wall"]), "%.2f" % (one["wall"] / run["wall"] / jobs) if one else "",
            "%.4f" % (run["cpu"] / outputSeconds), "%.0f%%" % (100 * run["cpu"] / (run["wall"] * jobs)), "%.0f" % run["peakMiB"],
            "%.0f%%" % (100 * run["others"] / (run["wall"] * jobs))]


def main():
    options = parseArguments()
    work, temporary = workFolder(options)

    try:
        if options.library:
            library = Library(options.library)
        else:
            folder = newFolder(os.path.join(work, "library"))
            start = time.monotonic()
            soundlibrary.generate(folder, options.files, options.seed)
            print("Generated %d files (seed %d) in %.1f s into %s" % (options.files, options.seed, time.monotonic() - start, folder))
            library = Library(folder)

        outputs = len(library.files) * len(options.distances)
        outputSeconds = library.seconds * len(options.distances)
        version = subprocess.run([options.renderer, "--version"], stdout=subprocess.PIPE, text=True).stdout.strip()
        print("Library: %s" % library.describe())
        print("Job: --distance %s --recursive: %d outputs, %.0f s of output audio" % (options.distance, outputs, outputSeconds))
        print("Renderer: %s (%s); cores this may use: %d; load average %s"
              % (os.path.abspath(options.renderer), version, len(options.cores), " ".join("%.2f" % a for a in os.getloadavg())))

        responses = {}
        if not options.no_sox:
            rates = sorted({info[0] for info in library.info.values()})
            responses = renderbench.designResponses(options.renderer, newFolder(os.path.join(work, "responses")), options.distances, rates)
        print(warmCache(library))

        header = ["jobs", "--list s", "wall s", "outputs/s", "scaling", "CPU s per output s", "cores used", "peak MiB", "others"]
        if not options.no_sox:
            header += ["sox wall s", "sox outputs/s", "sox scaling", "sox CPU s per output s", "sox cores used", "sox peak MiB (one process)",
                       "sox others", "renderer ÷ sox time"]
        print("\n| " + " | ".join(header) + " |")
        print("|" + "---:|" * len(header))
        oneJob, comparison = {}, []  # the runs with one job, which the scaling is against

        for jobs in options.jobs:
            cpus = options.cores[:jobs]
            planned = planRun(options, library, work, jobs, cpus)
            render, out = fastestOf(options.rounds, lambda: renderRun(options, library, work, jobs, cpus))
            if jobs == 1:
                oneJob["renderer"] = render
            row = [str(jobs), "%.2f" % planned["wall"]] + figures(render, oneJob.get("renderer"), jobs, outputs, outputSeconds)

            aside = None if options.no_sox or comparison else putAside(library, options.distances, out, newFolder(os.path.join(work, "compared")))
            if not options.keep_outputs:
                shutil.rmtree(out)

            if not options.no_sox:
                sox, soxOut = fastestOf(options.rounds, lambda: soxRun(options, library, responses, work, jobs, cpus))
                if jobs == 1:
                    oneJob["sox"] = sox
                row += figures(sox, oneJob.get("sox"), jobs, outputs, outputSeconds) + ["%.2f" % (render["wall"] / sox["wall"])]
                if aside:  # printed after the table
                    comparison = compareOutputs(library, options.distances, aside, soxOut)
                    shutil.rmtree(aside)
                if not options.keep_outputs:
                    shutil.rmtree(soxOut)

            print("| " + " | ".join(row) + " |", flush=True)

        print("\n".join(comparison))
        print("\nscaling: throughput at N jobs over N times one job's; CPU: user + system time of the run's processes"
              " over the seconds of audio written; cores used: that CPU time over wall time times N; peak: the largest"
              " resident set of one process; others: the share of"
              " the run's cores that other processes took meanwhile; load average now %s"
              % " ".join("%.2f" % a for a in os.getloadavg()))
    finally:
        if temporary:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
