#!/usr/bin/env python3
"""How mistwright-render copes with a sound library: short stereo 24-bit WAV files,
each rendered at four distances into --output-dir.

  plan: the time --list takes (plans every output, renders nothing) for several
        numbers of inputs, e.g. 1000,4000,10000 (x 4 distances).
  bake: a bake of N one-second files with --jobs 1 and with one job per core,
        and beside it, in the same run, what a user could write instead: sox's
        fir effect with the renderer's own 4096-tap responses, run over the same
        files by xargs -P (one process per core).

The cores are those this process may run on: start it under taskset to choose.

Usage: tools/benchmark/render-scale.py plan [--renderer PATH] [--sizes 1000,4000,10000] [--timeout S]
       tools/benchmark/render-scale.py bake [--renderer PATH] [--files N]
"""
import argparse
import os
import random
import shutil
import subprocess
import tempfile
import time
import wave

from renderbench import defaultRenderer, designResponses, distances, runChecked, soxFirArguments

rate = 48000


# The top byte of a 24-bit sample, kept within -32..31: noise at about -12 dBFS.
quieter = bytes((b % 64 - 32) & 0xFF for b in range(256))


def writeWav(path, frames, generator):
    """Stereo 24-bit noise."""
    bytes24 = bytearray(generator.randbytes(6 * frames))
    bytes24[2::3] = bytes24[2::3].translate(quieter)

    with wave.open(path, "wb") as file:
        file.setnchannels(2)
        file.setsampwidth(3)
        file.setframerate(rate)
        file.writeframes(bytes24)


def makeLibrary(folder, count, seconds):
    os.makedirs(folder)
    generator = random.Random(1)

    for index in range(count):
        writeWav(os.path.join(folder, "sound%05d.wav" % index), int(rate * seconds), generator)


def plan(arguments):
    print("| inputs x values | outputs | --list, s |")
    print("|---|---|---|")

    with tempfile.TemporaryDirectory(prefix="mistwright-plan-") as scratch:
        for size in (int(s) for s in arguments.sizes.split(",")):
            sounds = os.path.join(scratch, "sounds%d" % size)
            makeLibrary(sounds, size, 0.05)
            command = [arguments.renderer, "--distance", ",".join(distances), "--list", sounds, "--output-dir", os.path.join(scratch, "out")]
            start = time.monotonic()

            try:
                listed = subprocess.run(command, check=True, stdout=subprocess.PIPE, timeout=arguments.timeout).stdout.count(b"\n")
                shown = "%.2f" % (time.monotonic() - start)
                assert listed == size * len(distances), listed
            except subprocess.TimeoutExpired:
                shown = "more than %g (stopped)" % arguments.timeout

            print("| %d x %d | %d | %s |" % (size, len(distances), size * len(distances), shown), flush=True)
            shutil.rmtree(sounds)


def bake(arguments):
    cores = len(os.sched_getaffinity(0))

    with tempfile.TemporaryDirectory(prefix="mistwright-bake-") as scratch:
        sounds = os.path.join(scratch, "sounds")
        makeLibrary(sounds, arguments.files, 1.0)
        outputs = arguments.files * len(distances)
        responses = designResponses(arguments.renderer, scratch, distances, [rate])
        print("%d stereo 24-bit 1 s files x %d distances = %d outputs, %d cores" % (arguments.files, len(distances), outputs, cores))
        figures = {}

        for jobs in sorted({1, cores}):
            out = os.path.join(scratch, "out%d" % jobs)
            figures[jobs] = runChecked([arguments.renderer, "--distance", ",".join(distances), "--jobs", str(jobs), "--quiet", sounds, "--output-dir", out])["wall"]
            shutil.rmtree(out)
            print("mistwright-render --jobs %d: %.2f s, %.1f outputs/s" % (jobs, figures[jobs], outputs / figures[jobs]), flush=True)

        out = os.path.join(scratch, "sox")
        os.mkdir(out)
        commands = os.path.join(scratch, "sox-arguments")

        with open(commands, "wb") as file:
            for name in sorted(os.listdir(sounds)):
                for distance in distances:
                    target = os.path.join(out, name[:-4] + "-%sm.wav" % distance)
                    # One-second files: `rate` frames each.
                    line = soxFirArguments(os.path.join(sounds, name), target, responses[rate, distance], rate)
                    file.write(b"".join(argument.encode() + b"\0" for argument in line))

        with open(commands, "rb") as file:
            soxSeconds = runChecked(["xargs", "-0", "-n", "10", "-P", str(cores), "sox"], stdin=file)["wall"]
        print("sox fir 4096 taps, xargs -P %d: %.2f s, %.1f outputs/s" % (cores, soxSeconds, outputs / soxSeconds))
        print("scaling, %d jobs over 1: %.2f (%.2f per core)" % (cores, figures[1] / figures[cores], figures[1] / figures[cores] / cores))
        print("renderer --jobs %d over sox pipeline, throughput: %.2f" % (cores, soxSeconds / figures[cores]))


parser = argparse.ArgumentParser()
parser.add_argument("mode", choices=["plan", "bake"])
parser.add_argument("--renderer", default=defaultRenderer)
parser.add_argument("--sizes", default="1000,4000,10000")
parser.add_argument("--timeout", type=float, default=120.0)
parser.add_argument("--files", type=int, default=300)
arguments = parser.parse_args()
{"plan": plan, "bake": bake}[arguments.mode](arguments)
