"""A mixed sound library for benchmarks of mistwright-render, and the header facts
of the files in one.

A library is a tree of folders (footsteps/grass, ambience/city/night, ...) of files
0.2 to 2 s long at 44.1, 48 and 96 kHz, mono and stereo, as 16- and 24-bit integer
and 32-bit float WAV, 16- and 24-bit AIFF (and, on request, 32-bit float AIFF-C)
and 16- and 24-bit FLAC, every kind in every folder. The sound is shaped noise and
tones peaking at -12 dBFS, so that nothing clips after a filter.

Everything follows from the seed and the file's number alone: the same seed gives
the same files, and a larger library holds a smaller one's files. The sound is cut
from a few seconds of each kind of content made once per sample rate, so writing a
file is copying bytes; files are written by several processes, each streaming its
share, and FLAC files go through the `flac` encoder (or sox) in batches.
"""
import array
import math
import multiprocessing
import os
import random
import shutil
import subprocess
import sys

rates = (44100, 48000, 96000)
peak = 10 ** (-12 / 20)
shortest, longest = 0.2, 2.0
bankSeconds = 3.0
audioExtensions = (".wav", ".aif", ".aiff", ".flac")

# (container, encoding): the kinds every folder holds.
kinds = [("wav", "int16"), ("wav", "int24"), ("wav", "float32"),
         ("aiff", "int16"), ("aiff", "int24"),
         ("flac", "int16"), ("flac", "int24")]
aifcFloat = ("aifc", "float32")

# Leaf folders, and the content each holds most.
leaves = [
    ("footsteps/grass", "steps"), ("footsteps/gravel", "steps"), ("footsteps/wood", "steps"), ("footsteps/snow", "steps"),
    ("ambience/city/day", "pink"), ("ambience/city/night", "rumble"), ("ambience/forest", "pink"), ("ambience/rain", "hiss"),
    ("vehicles/cars/passby", "rumble"), ("vehicles/cars/idle", "chord"), ("vehicles/trucks", "rumble"),
    ("machines/engines", "chord"), ("machines/fans", "hiss"), ("machines/factory", "chord"),
    ("animals/birds", "chirps"), ("animals/dogs", "steps"), ("animals/insects", "chirps"),
    ("impacts/metal", "steps"), ("impacts/wood", "steps"), ("impacts/glass", "chirps"),
    ("water/river", "hiss"), ("water/drops", "steps"),
    ("ui/clicks", "steps"), ("ui/alerts", "chirps"),
]
contents = ("pink", "rumble", "hiss", "chord", "steps", "chirps")


# --- the content ------------------------------------------------------------------

def makeContent(kind, rate, generator):
    """bankSeconds of one kind of sound at this rate, as floats peaking at `peak`."""
    count = int(bankSeconds * rate)
    gauss = generator.gauss
    samples = array.array("d", bytes(8 * count))

    if kind == "pink":  # -3 dB per octave (Kellet's economy filter)
        b0 = b1 = b2 = 0.0
        for i in range(count):
            white = gauss(0.0, 1.0)
            b0 = 0.99765 * b0 + white * 0.0990460
            b1 = 0.96300 * b1 + white * 0.2965164
            b2 = 0.57000 * b2 + white * 1.0526913
            samples[i] = b0 + b1 + b2 + white * 0.1848
    elif kind == "rumble":  # white noise through two one-pole low-passes at 150 Hz
        a = math.exp(-2 * math.pi * 150 / rate)
        y1 = y2 = 0.0
        for i in range(count):
            y1 = a * y1 + (1 - a) * gauss(0.0, 1.0)
            y2 = a * y2 + (1 - a) * y1
            samples[i] = y2
    elif kind == "hiss":  # white noise, high-passed (first difference) and a little smoothed
        last = smooth = 0.0
        for i in range(count):
            white = gauss(0.0, 1.0)
            smooth = 0.7 * smooth + 0.3 * (white - last)
            last = white
            samples[i] = smooth
    elif kind == "chord":  # three harmonic tones with a slow tremolo
        base = generator.uniform(80.0, 220.0)
        partials = [(base * ratio * h, 1.0 / h, generator.uniform(0, 2 * math.pi)) for ratio in (1.0, 1.25, 1.5) for h in (1, 2)]
        for i in range(count):
            t = i / rate
            value = sum(level * math.sin(2 * math.pi * f * t + phase) for f, level, phase in partials)
            samples[i] = value * (0.75 + 0.25 * math.sin(2 * math.pi * 3.1 * t))
    elif kind == "steps":  # noise hits decaying over 60 ms, every 0.2 to 0.45 s
        next_, level, decay = 0, 0.0, math.exp(-1.0 / (0.06 * rate))
        for i in range(count):
            if i == next_:
                level, next_ = generator.uniform(0.5, 1.0), i + int(rate * generator.uniform(0.2, 0.45))
            samples[i] = level * gauss(0.0, 1.0)
            level *= decay
    elif kind == "chirps":  # rising tones, 300 Hz to 6 kHz in 0.15 to 0.4 s, with a little noise
        phase, position, length = 0.0, 0, 1
        for i in range(count):
            if position >= length:
                position, length = 0, int(rate * generator.uniform(0.15, 0.4))
            fraction = position / length
            phase += 2 * math.pi * 300.0 * (20.0 ** fraction) / rate
            samples[i] = math.sin(phase) * math.sin(math.pi * fraction) + 0.05 * gauss(0.0, 1.0)
            position += 1
    else:
        raise ValueError(kind)

    scale = peak / max(max(samples), -min(samples))
    for i in range(count):
        samples[i] *= scale

    return samples


def encodings(samples, withFloatBigEndian):
    """The samples as the bytes of one channel in every encoding: {(encoding, big endian): bytes}."""
    out = {}
    floats = array.array("f", samples)
    out["float32", False] = floats.tobytes()
    if withFloatBigEndian:
        floats.byteswap()
        out["float32", True] = floats.tobytes()

    shorts = array.array("h", (round(s * 32767) for s in samples))
    out["int16", False] = shorts.tobytes()
    shorts.byteswap()
    out["int16", True] = shorts.tobytes()

    little = array.array("i", (round(s * 8388607) for s in samples)).tobytes()
    for bigEndian in (False, True):  # 24 bits: the low three bytes of each 32-bit sample
        packed = bytearray(3 * len(samples))
        for byte in range(3):
            packed[(2 - byte if bigEndian else byte)::3] = little[byte::4]
        out["int24", bigEndian] = bytes(packed)
    return out


def makeBank(job):
    seed, content, rate, withFloatBigEndian = job
    samples = makeContent(content, rate, random.Random("%s/%s/%d" % (seed, content, rate)))
    return {(content, rate) + key: data for key, data in encodings(samples, withFloatBigEndian).items()}


class Banks:
    """Every content at every rate, as the bytes of every encoding the library uses."""

    def __init__(self, seed, withAifcFloat, pool=None):
        jobs = [(seed, content, rate, withAifcFloat) for content in contents for rate in rates]
        self.bytes = {}
        for bank in (pool.map(makeBank, jobs) if pool else map(makeBank, jobs)):
            self.bytes.update(bank)

    def cut(self, content, rate, encoding, bigEndian, channels, frames, generator):
        """frames of interleaved audio from the bank, each channel from its own place."""
        bank = self.bytes[content, rate, encoding, bigEndian]
        width = {"int16": 2, "int24": 3, "float32": 4}[encoding]
        starts = [generator.randrange(len(bank) // width - frames) * width for _ in range(channels)]

        if channels == 1:
            return bank[starts[0]:starts[0] + frames * width]

        out = bytearray(channels * frames * width)
        for channel, start in enumerate(starts):
            piece = bank[start:start + frames * width]
            for byte in range(width):
                out[channel * width + byte::channels * width] = piece[byte::width]
        return bytes(out)


# --- the containers ---------------------------------------------------------------

def wavBytes(data, rate, channels, encoding, extensible=False):
    """A WAV file; `extensible` gives the header that many tools write for more than 16 bits."""
    bits = {"int16": 16, "int24": 24, "float32": 32}[encoding]
    block = channels * bits // 8
    tag = 3 if encoding == "float32" else 1
    fmt = (0xFFFE if extensible else tag).to_bytes(2, "little") + channels.to_bytes(2, "little") + rate.to_bytes(4, "little")
    fmt += (rate * block).to_bytes(4, "little") + block.to_bytes(2, "little") + bits.to_bytes(2, "little")
    if extensible:  # valid bits, the speakers, and the format's GUID
        fmt += (22).to_bytes(2, "little") + bits.to_bytes(2, "little") + (4 if channels == 1 else 3).to_bytes(4, "little")
        fmt += tag.to_bytes(4, "little") + bytes.fromhex("000010008000 00aa00389b71".replace(" ", ""))
    elif tag == 3:
        fmt += b"\0\0"
    chunks = [(b"fmt ", fmt)]
    if tag == 3:  # non-PCM data carries a fact chunk with the frame count
        chunks.append((b"fact", (len(data) // block).to_bytes(4, "little")))
    chunks.append((b"data", data))
    return riff(b"RIFF", b"WAVE", chunks, "little")


def extended80(value):
    """An integer sample rate as an IEEE 754 80-bit extended number (AIFF's COMM)."""
    exponent = value.bit_length() - 1
    return (16383 + exponent).to_bytes(2, "big") + (value << (63 - exponent)).to_bytes(8, "big")


def aiffBytes(data, rate, channels, encoding, aifc):
    bits = {"int16": 16, "int24": 24, "float32": 32}[encoding]
    frames = len(data) // (channels * bits // 8)
    comm = channels.to_bytes(2, "big") + frames.to_bytes(4, "big") + bits.to_bytes(2, "big") + extended80(rate)
    chunks = []
    if aifc:
        name = b"32-bit floating point"
        comm += b"fl32" + bytes([len(name)]) + name + (b"" if len(name) % 2 else b"\0")
        chunks.append((b"FVER", (0xA2805140).to_bytes(4, "big")))
    chunks += [(b"COMM", comm), (b"SSND", bytes(8) + data)]
    return riff(b"FORM", b"AIFC" if aifc else b"AIFF", chunks, "big")


def riff(tag, form, chunks, order):
    body = bytearray(form)
    for name, content in chunks:
        body += name + len(content).to_bytes(4, order) + content
        if len(content) % 2:
            body += b"\0"
    return tag + len(body).to_bytes(4, order) + bytes(body)


# --- the library ------------------------------------------------------------------

def fileSpec(seed, index, withAifcFloat, perFolder):
    """Where file `index` goes and what it holds: the same for a seed whatever the count."""
    leaf, content = leaves[index % len(leaves)]
    inLeaf = index // len(leaves)
    kindList = kinds + [aifcFloat] if withAifcFloat else kinds
    generator = random.Random("%s/file/%d" % (seed, index))

    # Every kind, rate and channel count comes round in every folder: the combinations
    # are dealt in turn from a place of the folder's own, the kind changing fastest, so
    # that any 7 files of a folder in a row (8 with AIFF-C) hold every kind and any 42
    # (48) every combination with a rate and a channel count.
    combination = (inLeaf + 7 * (index % len(leaves))) % (len(kindList) * len(rates) * 2)
    container, encoding = kindList[combination % len(kindList)]
    rate = rates[combination // len(kindList) % len(rates)]
    channels = 1 + combination // (len(kindList) * len(rates))

    folder = leaf if inLeaf < perFolder else "%s/part-%03d" % (leaf, inLeaf // perFolder)
    if generator.random() < 0.25:  # some folders hold a little of another content
        content = generator.choice(contents)
    extension = {"wav": ".wav", "flac": ".flac", "aifc": ".aif"}.get(container, ".aif" if index % 2 else ".aiff")
    name = "%s-%06d%s" % (leaf.rsplit("/", 1)[-1], index, extension)
    frames = int(rate * generator.uniform(shortest, longest))
    extensible = encoding != "int16" and index % 4 >= 2  # half the deeper WAVs with the extensible header
    return dict(path=folder + "/" + name, container=container, encoding=encoding, rate=rate, channels=channels, extensible=extensible,
                frames=frames, content=content, generator=generator)


def writeFiles(job):
    """Writes the files of one slice of indices; FLAC through a staging folder in batches."""
    root, seed, indices, withAifcFloat, perFolder, encoder = job
    staging = os.path.join(root, ".staging-%d-%d" % (os.getpid(), indices[0]))
    pending, written = [], 0

    for index in indices:
        spec = fileSpec(seed, index, withAifcFloat, perFolder)
        target = os.path.join(root, spec["path"])
        os.makedirs(os.path.dirname(target), exist_ok=True)
        bigEndian = spec["container"] in ("aiff", "aifc")
        data = banks.cut(spec["content"], spec["rate"], spec["encoding"], bigEndian, spec["channels"], spec["frames"], spec["generator"])

        if spec["container"] == "flac":
            os.makedirs(staging, exist_ok=True)
            source = os.path.join(staging, "%06d.wav" % index)
            with open(source, "wb") as file:
                file.write(wavBytes(data, spec["rate"], spec["channels"], spec["encoding"], extensible=True))
            pending.append((source, target))
        else:
            content = wavBytes(data, spec["rate"], spec["channels"], spec["encoding"], spec["extensible"]) if spec["container"] == "wav" \
                else aiffBytes(data, spec["rate"], spec["channels"], spec["encoding"], spec["container"] == "aifc")
            with open(target, "wb") as file:
                file.write(content)
        written += 1

        if len(pending) >= 200:
            encodeFlac(pending, encoder)
            pending = []

    encodeFlac(pending, encoder)
    if os.path.isdir(staging):
        os.rmdir(staging)
    return written


def encodeFlac(pending, encoder):
    if not pending:
        return
    if encoder == "flac":
        subprocess.run(["flac", "--silent", "--force", "--delete-input-file"] + [source for source, _ in pending], check=True)
    else:
        for source, _ in pending:
            subprocess.run(["sox", source, source[:-4] + ".flac"], check=True)
            os.remove(source)
    for source, target in pending:
        os.replace(source[:-4] + ".flac", target)


banks = None  # made before the worker processes start, which share it


def generate(root, count, seed=1, workers=None, withAifcFloat=False, perFolder=1000, progress=None):
    """Writes `count` files into `root`, a folder that must be missing or empty."""
    global banks
    if os.path.exists(root) and (not os.path.isdir(root) or os.listdir(root)):
        raise SystemExit("soundlibrary: %s exists and is not an empty folder: give a new one" % root)
    if count < 1 or perFolder < 1:
        raise SystemExit("soundlibrary: the number of files and of files per folder must be at least 1")
    encoder = "flac" if shutil.which("flac") else "sox" if shutil.which("sox") else None
    if encoder is None:
        raise SystemExit("soundlibrary: FLAC files need the flac encoder or sox (scripts/setup.sh installs both)")

    os.makedirs(root, exist_ok=True)
    workers = workers or len(os.sched_getaffinity(0))
    context = multiprocessing.get_context("fork")
    with context.Pool(workers) as pool:
        banks = Banks(seed, withAifcFloat, pool)
    slices = [(root, seed, range(start, min(start + 500, count)), withAifcFloat, perFolder, encoder) for start in range(0, count, 500)]
    done = 0

    with context.Pool(workers) as pool:  # forked now, to share the banks
        for written in pool.imap_unordered(writeFiles, slices):
            done += written
            if progress:
                progress(done, count)
    return done


# --- reading headers back ---------------------------------------------------------

def audioInfo(path):
    """(sample rate, channels, frames, bits, is float) from a WAV, AIFF(-C) or FLAC header."""
    with open(path, "rb") as file:
        head = file.read(12)
        if head[:4] == b"fLaC":
            file.seek(4)
            block = file.read(4 + 34)
            if block[0] & 0x7F != 0:
                raise ValueError("%s: no STREAMINFO first" % path)
            bits = int.from_bytes(block[14:22], "big")  # rate 20, channels-1 3, bits-1 5, frames 36
            return bits >> 44, (bits >> 41 & 7) + 1, bits & (2 ** 36 - 1), (bits >> 36 & 31) + 1, False

        order = "little" if head[:4] == b"RIFF" else "big"
        if (head[:4], head[8:12]) not in ((b"RIFF", b"WAVE"), (b"FORM", b"AIFF"), (b"FORM", b"AIFC")):
            raise ValueError("%s: not WAV, AIFF or FLAC" % path)
        fmt = None
        while True:
            header = file.read(8)
            if len(header) < 8:
                raise ValueError("%s: no audio chunk" % path)
            name, size = header[:4], int.from_bytes(header[4:], order)
            if name in (b"fmt ", b"COMM"):
                fmt = file.read(size)
                file.seek(size % 2, 1)
                continue
            elif name in (b"data", b"SSND") and fmt:
                if order == "little":
                    tag, channels, rate = int.from_bytes(fmt[:2], "little"), int.from_bytes(fmt[2:4], "little"), int.from_bytes(fmt[4:8], "little")
                    bits = int.from_bytes(fmt[14:16], "little")
                    if tag == 0xFFFE:
                        tag = int.from_bytes(fmt[24:26], "little")
                    return rate, channels, size // (channels * bits // 8), bits, tag == 3
                channels, frames, bits = int.from_bytes(fmt[:2], "big"), int.from_bytes(fmt[2:6], "big"), int.from_bytes(fmt[6:8], "big")
                exponent, mantissa = int.from_bytes(fmt[8:10], "big") & 0x7FFF, int.from_bytes(fmt[10:18], "big")
                rate = round(mantissa * 2.0 ** (exponent - 16383 - 63))
                return rate, channels, frames, bits, len(fmt) >= 22 and fmt[18:22].lower() in (b"fl32", b"fl64")
            file.seek(size + size % 2, 1)


def listLibrary(root):
    """The audio files under root as the renderer's --recursive walk finds them (hidden ones
    left out), as paths relative to root, sorted."""
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if not d.startswith("."))
        relative = os.path.relpath(folder, root)
        for name in sorted(files):
            if not name.startswith(".") and name.lower().endswith(audioExtensions):
                found.append(os.path.normpath(os.path.join(relative, name)))
    return found


def main(arguments=None):
    import argparse
    import time
    parser = argparse.ArgumentParser(description="Writes a mixed sound library for benchmarks of mistwright-render.")
    parser.add_argument("folder", help="where to write it: a new or empty folder")
    parser.add_argument("--files", type=int, default=2000, help="how many files (default 2000)")
    parser.add_argument("--seed", type=int, default=1, help="the same seed gives the same files (default 1)")
    parser.add_argument("--workers", type=int, help="processes writing files (default: one per core this may use)")
    parser.add_argument("--per-folder", type=int, default=1000, help="files in a folder before part-NNN subfolders begin (default 1000)")
    parser.add_argument("--aifc-float", action="store_true", help="also 32-bit float AIFF-C files")
    options = parser.parse_args(arguments)
    start = time.monotonic()

    def progress(done, count):
        if sys.stderr.isatty():
            sys.stderr.write("\r%d of %d files" % (done, count))

    generate(options.folder, options.files, options.seed, options.workers, options.aifc_float, options.per_folder, progress)
    if sys.stderr.isatty():
        sys.stderr.write("\n")
    print("%d files in %s, %.1f s" % (options.files, options.folder, time.monotonic() - start))
