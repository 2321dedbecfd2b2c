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
import array
import os
import random
import shutil
import subprocess
import tempfile
import time
import wave

here = os.path.dirname(os.path.abspath(__file__))
defaultRenderer = os.path.join(here, "..", "..", "build", "release", "tools", "render", "mistwright-render")
rate, distances = 48000, ["10", "25", "50", "100"]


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


def designResponses(renderer, scratch):
    """The renderer's own response at each distance: an impulse rendered through it, 4096 taps."""
    impulse = os.path.join(scratch, "impulse.wav")
    signal = array.array("f", [0.0] * 8192)
    signal[0] = 1.0

    # A mono 32-bit float WAV (16 bits are too coarse for the taps' tail), which
    # Python's wave module cannot write.
    data = signal.tobytes()
    header = b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVE"
    header += b"fmt " + (16).to_bytes(4, "little") + (3).to_bytes(2, "little") + (1).to_bytes(2, "little")
    header += rate.to_bytes(4, "little") + (rate * 4).to_bytes(4, "little") + (4).to_bytes(2, "little") + (32).to_bytes(2, "little")
    header += b"data" + len(data).to_bytes(4, "little")

    with open(impulse, "wb") as file:
        file.write(header + data)

    responses = {}

    for distance in distances:
        rendered = os.path.join(scratch, "impulse-%sm.wav" % distance)
        subprocess.run([renderer, "--quiet", "--distance", distance, impulse, rendered], check=True, stdout=subprocess.DEVNULL)

        with open(rendered, "rb") as file:
            raw = file.read()

        taps = array.array("f", raw[raw.index(b"data") + 8:][:4 * 4096])
        responses[distance] = os.path.join(scratch, "fir-%sm.txt" % distance)

        with open(responses[distance], "w") as file:
            file.writelines("%.9g\n" % tap for tap in taps)

    return responses


def timed(command, **options):
    start = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **options)
    return time.monotonic() - start


def bake(arguments):
    cores = len(os.sched_getaffinity(0))

    with tempfile.TemporaryDirectory(prefix="mistwright-bake-") as scratch:
        sounds = os.path.join(scratch, "sounds")
        makeLibrary(sounds, arguments.files, 1.0)
        outputs = arguments.files * len(distances)
        responses = designResponses(arguments.renderer, scratch)
        print("%d stereo 24-bit 1 s files x %d distances = %d outputs, %d cores" % (arguments.files, len(distances), outputs, cores))
        figures = {}

        for jobs in sorted({1, cores}):
            out = os.path.join(scratch, "out%d" % jobs)
            figures[jobs] = timed([arguments.renderer, "--distance", ",".join(distances), "--jobs", str(jobs), "--quiet", sounds, "--output-dir", out])
            shutil.rmtree(out)
            print("mistwright-render --jobs %d: %.2f s, %.1f outputs/s" % (jobs, figures[jobs], outputs / figures[jobs]), flush=True)

        out = os.path.join(scratch, "sox")
        os.mkdir(out)
        lines = []

        for name in sorted(os.listdir(sounds)):
            for distance in distances:
                target = os.path.join(out, name[:-4] + "-%sm.wav" % distance)
                lines.append("%s -b 24 %s fir %s\n" % (os.path.join(sounds, name), target, responses[distance]))

        soxSeconds = timed(["xargs", "-P", str(cores), "-L", "1", "sox"], input="".join(lines).encode())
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
