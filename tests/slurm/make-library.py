#!/usr/bin/env python3
"""Writes a mixed sound library for the cluster test: WAV and AIFF, 16- and 24-bit,
mono and stereo, 44.1, 48 and 96 kHz, lengths from half to one and a half times
SECONDS.
    make-library.py FOLDER COUNT SECONDS"""
import random
import struct
import sys
import wave
import warnings

# aifc is deprecated from Python 3.11 on, but Debian 12 has it, and nothing else here writes AIFF.
with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import aifc


def oneSecond(generator, channels, rate, width, bigEndian):
    # Quiet noise: FLAC cannot shrink it to nothing, and the outputs stay small.
    samples = [generator.randint(-40, 40) for _ in range(channels * rate)]
    if width == 2:
        return struct.pack((">" if bigEndian else "<") + "%dh" % len(samples), *samples)
    if bigEndian:
        return b"".join(struct.pack(">i", s << 8)[:3] for s in samples)
    return b"".join(struct.pack("<i", s)[:3] for s in samples)


def main(folder, count, seconds):
    generator = random.Random(38)
    for index in range(count):
        channels, rate, width = 1 + index % 2, (48000, 44100, 96000)[index % 3], (2, 3)[index // 3 % 2]
        aiff = index % 5 == 4
        # One second repeated: quick to make, and still a different file from every other.
        second = oneSecond(generator, channels, rate, width, aiff)
        frames = int(seconds * (0.5 + (index * 7 % 11) / 10) * rate)
        whole, part = divmod(frames, rate)
        name = "%s/sound%02d.%s" % (folder, index, "aiff" if aiff else "wav")
        file = aifc.open(name, "wb") if aiff else wave.open(name, "wb")
        file.setnchannels(channels)
        file.setsampwidth(width)
        file.setframerate(rate)
        file.writeframes(second * whole + second[: part * channels * width])
        file.close()


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), float(sys.argv[3]))
