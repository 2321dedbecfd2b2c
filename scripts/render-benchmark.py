#!/usr/bin/env python3
"""Benchmark of whole mistwright-render jobs: N one-second stereo files, each at
four distances, with --jobs 1 and --jobs 2. Reports files per second, seconds of
audio rendered per CPU second, and the renderer's own time per file beside the
plug-in's processing time (from the JSON report: elapsed minus file reading and
writing, over the time inside the plug-in).

Usage: scripts/render-benchmark.py [BUILD_DIR] [--files N] [--seconds S]
"""
import argparse
import json
import os
import random
import resource
import shutil
import statistics
import struct
import subprocess
import tempfile
import time
import wave

parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "build", "release"))
parser.add_argument("--files", type=int, default=50)
parser.add_argument("--seconds", type=float, default=1.0)
arguments = parser.parse_args()

renderer = os.path.join(arguments.build, "tools", "render", "mistwright-render")
rate, seconds, distances = 48000, arguments.seconds, "10,25,50,100"

with tempfile.TemporaryDirectory(prefix="mistwright-benchmark-") as scratch:
    sounds = os.path.join(scratch, "sounds")
    os.mkdir(sounds)
    generator = random.Random(1)

    for index in range(arguments.files):
        frames = int(rate * seconds)
        samples = struct.pack("<%dh" % (2 * frames), *(generator.randint(-12000, 12000) for _ in range(2 * frames)))

        with wave.open(os.path.join(sounds, "sound%02d.wav" % index), "wb") as file:
            file.setnchannels(2)
            file.setsampwidth(2)
            file.setframerate(rate)
            file.writeframes(samples)

    outputs = arguments.files * len(distances.split(","))
    print("%d stereo 16-bit files of %g s at %d Hz, distances %s: %d outputs" % (arguments.files, seconds, rate, distances, outputs))

    for jobs in (1, 2):
        out = os.path.join(scratch, "out%d" % jobs)
        report = os.path.join(scratch, "report%d.json" % jobs)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        subprocess.run([renderer, "--distance", distances, "--jobs", str(jobs), "--quiet", "--report", report,
                        sounds, "--output-dir", out], check=True, stdout=subprocess.DEVNULL)
        wall = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

        with open(report) as file:
            entries = json.load(file)["outputs"]

        ratios = [(e["elapsedSeconds"] - e["fileSeconds"]) / e["pluginSeconds"] for e in entries]
        plugin = statistics.median(e["pluginSeconds"] for e in entries)
        files = statistics.median(e["fileSeconds"] for e in entries)
        print("--jobs %d: %.2f s wall, %.2f s CPU: %.1f files/s, %.1f s of audio per CPU second" % (jobs, wall, cpu, outputs / wall, outputs * seconds / cpu))
        print("          per file (median): plug-in %.1f ms, file I/O %.1f ms; renderer beyond file I/O / plug-in: "
              "median %.2f, largest %.2f" % (1000 * plugin, 1000 * files, statistics.median(ratios), max(ratios)))
        shutil.rmtree(out)
