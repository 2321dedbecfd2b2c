#!/usr/bin/env python3
"""Writes the seed corpora of the renderer's fuzzers: tests/fuzz/corpus-audio/ for
AudioFileFuzzer and tests/fuzz/corpus-automation/ for AutomationFuzzer.

An audio seed is a byte that chooses the file's name (0 .wav, 1 .aif, 2 .aiff,
3 .flac, 4 another, 5 .w64, 6 .caf), a byte that chooses the size of the blocks read, and the file:
small real files of every kind the renderer reads, with the chunks other programs
write, and a few damaged ones. FLAC files are encoded with the system's libFLAC
(the renderer's own), the forms read through libsndfile written by sox, and files
of many channels with their layouts written by sox and ffmpeg. The files are
committed; rerun this only to change the seeds.
Inputs that a fuzzer once failed on are kept beside them as regression-*.
"""

import ctypes
import ctypes.util
import math
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
AUDIO = os.path.join(HERE, "corpus-audio")
AUTOMATION = os.path.join(HERE, "corpus-automation")

WAV, AIF, AIFF, FLAC, OTHER, W64, CAF = range(7)


# Samples: a few hundred frames of two tones, different in each channel, in -1..1.
def frames(num_channels, length=96):
    return [[0.6 * math.sin(0.07 * (c + 1) * n) + 0.3 * math.sin(0.9 * n + c) for c in range(num_channels)]
            for n in range(length)]


def integer(value, bits):
    top = (1 << (bits - 1)) - 1
    return max(-top - 1, min(top, int(round(value * top))))


def pcm(samples, bits, little_endian=True, unsigned_8_bit=True):
    out = bytearray()
    for frame in samples:
        for value in frame:
            if bits == 8:
                v = integer(value, 8)
                out += bytes([(v + 128) & 0xFF if unsigned_8_bit else v & 0xFF])
            else:
                v = integer(value, bits) & ((1 << bits) - 1)
                data = v.to_bytes(bits // 8, "little")
                out += data if little_endian else data[::-1]
    return bytes(out)


def float_pcm(samples, little_endian=True):
    return b"".join(struct.pack("<f" if little_endian else ">f", v) for frame in samples for v in frame)


# WAV ----------------------------------------------------------------------------------
def chunk(tag, body, pad=True):
    data = tag + struct.pack("<I", len(body)) + body
    return data + (b"\0" if pad and len(body) % 2 else b"")


def fmt_chunk(channels, rate, bits, tag=1, extensible_float=False):
    block_align = channels * bits // 8
    body = struct.pack("<HHIIHH", tag, channels, rate, rate * block_align, block_align, bits)
    if tag == 0xFFFE:
        guid_tail = b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"
        sub_format = struct.pack("<H", 3 if extensible_float else 1) + guid_tail
        body += struct.pack("<HHI", 22, bits, 3 if channels == 2 else 4) + sub_format
    return chunk(b"fmt ", body)


def riff(*chunks, size=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if size is None else size) + body


def wav(channels, rate, bits, samples=None, is_float=False, extras_before=(), extras_after=(), tag=None):
    samples = frames(channels) if samples is None else samples
    data = float_pcm(samples) if is_float else pcm(samples, bits)
    format_tag = tag if tag is not None else (3 if is_float else 1)
    return riff(fmt_chunk(channels, rate, bits, format_tag, is_float), *extras_before, chunk(b"data", data), *extras_after)


def list_info():
    items = chunk(b"INAM", b"Seed\0") + chunk(b"IART", b"Kestrelbay\0") + chunk(b"ICMT", b"odd\0\0")
    return chunk(b"LIST", b"INFO" + items)


def bext():
    body = b"A description".ljust(256, b"\0") + b"Originator".ljust(32, b"\0") + b"Ref".ljust(32, b"\0")
    body += b"2026-12-16" + b"03:40:00" + struct.pack("<Q", 4800) + struct.pack("<H", 1) + bytes(64) + bytes(190)
    return chunk(b"bext", body + b"coding history\r\n")


def cue_and_labels():
    point = struct.pack("<II", 1, 10) + b"data" + struct.pack("<III", 0, 0, 10)
    labels = chunk(b"labl", struct.pack("<I", 1) + b"first\0") + chunk(b"note", struct.pack("<I", 1) + b"a note\0")
    labels += chunk(b"ltxt", struct.pack("<IIIHHHH", 1, 20, 0x72676e20, 0, 0, 0, 0) + b"region\0")
    return [chunk(b"cue ", struct.pack("<I", 1) + point), chunk(b"LIST", b"adtl" + labels)]


def smpl_inst_acid():
    smpl = struct.pack("<9I", 0, 0, 22675, 60, 0, 0, 0, 1, 0) + struct.pack("<6I", 0, 0, 10, 80, 0, 0)
    inst = struct.pack("<7b", 60, 0, 0, 0, 127, 1, 127)
    acid = struct.pack("<IHHfIHHf", 1, 60, 0, 0.0, 4, 4, 4, 120.0)
    return [chunk(b"smpl", smpl), chunk(b"inst", inst), chunk(b"acid", acid)]


# AIFF ---------------------------------------------------------------------------------
def extended(rate):
    exponent = 16383 + int(math.floor(math.log2(rate)))
    mantissa = int(rate * (1 << (63 - (exponent - 16383))))
    return struct.pack(">HQ", exponent, mantissa)


def big_chunk(tag, body):
    data = tag + struct.pack(">I", len(body)) + body
    return data + (b"\0" if len(body) % 2 else b"")


def aiff(channels, rate, bits, compression=None, extras=(), samples=None, num_frames=None, ssnd_size=None):
    samples = frames(channels) if samples is None else samples
    if compression == b"fl32":
        data = float_pcm(samples, little_endian=False)
    elif compression == b"fl64":
        data = b"".join(struct.pack(">d", v) for frame in samples for v in frame)
    else:
        data = pcm(samples, bits, little_endian=compression == b"sowt", unsigned_8_bit=False)
    count = len(samples) if num_frames is None else num_frames
    comm = struct.pack(">hIh", channels, count, bits) + extended(rate)
    if compression is not None:
        comm += compression + b"\x0bcompression"
    ssnd_body = struct.pack(">II", 0, 0) + data
    ssnd = b"SSND" + struct.pack(">I", len(ssnd_body) if ssnd_size is None else ssnd_size) + ssnd_body
    chunks = ([big_chunk(b"FVER", struct.pack(">I", 0xA2805140))] if compression is not None else [])
    chunks += [big_chunk(b"COMM", comm), *extras, ssnd]
    body = (b"AIFC" if compression is not None else b"AIFF") + b"".join(chunks)
    return b"FORM" + struct.pack(">I", len(body)) + body


def aiff_markers():
    mark = struct.pack(">HHI", 1, 1, 10) + b"\x05first"
    comt = struct.pack(">HIHH", 1, 0, 1, 6) + b"a note"
    inst = struct.pack(">bbbbbbh", 60, 0, 0, 127, 1, 127, 0) + bytes(12)
    return [big_chunk(b"MARK", mark), big_chunk(b"COMT", comt), big_chunk(b"INST", inst)]


def aiff_apple_loop():
    basc = struct.pack(">IIHHHHH", 1, 8, 60, 2, 4, 4, 0) + bytes(66)
    cate = bytes(4) + b"Drums".ljust(50, b"\0") + b"Rock/Blues".ljust(118, b"\0")
    return [big_chunk(b"basc", basc), big_chunk(b"cate", cate)]


def rf64(channels, rate, bits, tag=1, data=None):
    data = pcm(frames(channels), bits) if data is None else data
    rest = fmt_chunk(channels, rate, bits, tag) + b"data" + struct.pack("<I", 0xFFFFFFFF) + data
    riff_size = 4 + 8 + 28 + len(rest)
    ds64 = struct.pack("<QQQI", riff_size, len(data), len(data) // (channels * bits // 8), 0)
    return b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + chunk(b"ds64", ds64) + rest


# FLAC, encoded by libFLAC --------------------------------------------------------------
def flac(channels, rate, bits, length=400, md5=True, known_length=True, block_size=0):
    library = ctypes.CDLL(ctypes.util.find_library("FLAC") or "libFLAC.so")
    library.FLAC__stream_encoder_new.restype = ctypes.c_void_p
    encoder = ctypes.c_void_p(library.FLAC__stream_encoder_new())
    library.FLAC__stream_encoder_set_channels(encoder, channels)
    library.FLAC__stream_encoder_set_bits_per_sample(encoder, bits)
    library.FLAC__stream_encoder_set_sample_rate(encoder, rate)
    library.FLAC__stream_encoder_set_compression_level(encoder, 5)
    if block_size:
        library.FLAC__stream_encoder_set_blocksize(encoder, block_size)
    os.makedirs(AUDIO, exist_ok=True)
    path = os.path.join(AUDIO, ".encoding.flac").encode()
    assert library.FLAC__stream_encoder_init_file(encoder, path, None, None) == 0
    values = [integer(v, bits) for frame in frames(channels, length) for v in frame]
    buffer = (ctypes.c_int32 * len(values))(*values)
    assert library.FLAC__stream_encoder_process_interleaved(encoder, buffer, length)
    assert library.FLAC__stream_encoder_finish(encoder)
    library.FLAC__stream_encoder_delete(encoder)
    with open(path, "rb") as file:
        data = bytearray(file.read())
    os.remove(path)
    # STREAMINFO follows "fLaC" and its 4-byte block header: the total (36 bits)
    # ends at byte 18 of it, the MD5 signature takes its last 16 bytes.
    info = 8
    if not known_length:
        data[info + 13] &= 0xF0
        data[info + 14:info + 18] = bytes(4)
    if not md5:
        data[info + 18:info + 34] = bytes(16)
    return bytes(data)


# Damage --------------------------------------------------------------------------------
def cut(data, keep):
    return data[:keep]


def with_nan(channels, position, value):
    samples = frames(channels)
    samples[position][channels - 1] = value
    return wav(channels, 48000, 32, samples, is_float=True)


def audio_seeds():
    seeds = {
        # WAV in every depth, mono and stereo, float, and the extensible header.
        "wav-mono-8": (WAV, wav(1, 22050, 8)),
        "wav-stereo-16": (WAV, wav(2, 44100, 16)),
        "wav-mono-24": (WAV, wav(1, 48000, 24)),
        "wav-stereo-32": (WAV, wav(2, 96000, 32)),
        "wav-stereo-float": (WAV, wav(2, 48000, 32, is_float=True)),
        "wav-mono-float": (OTHER, wav(1, 44100, 32, is_float=True)),
        "wav-extensible-24": (WAV, wav(2, 48000, 24, tag=0xFFFE)),
        "wav-extensible-float": (WAV, wav(2, 48000, 32, is_float=True, tag=0xFFFE)),
        # The chunks that other programs write around the samples.
        "wav-list-info": (WAV, wav(2, 44100, 16, extras_after=[list_info()])),
        "wav-bext": (WAV, wav(1, 48000, 24, extras_before=[bext()])),
        "wav-cue-labels": (WAV, wav(1, 44100, 16, extras_after=cue_and_labels())),
        "wav-junk": (WAV, wav(2, 44100, 16, extras_before=[chunk(b"JUNK", bytes(28))])),
        "wav-odd-chunk": (WAV, wav(1, 44100, 16, extras_before=[chunk(b"odd ", b"abc")])),
        "wav-smpl-inst-acid": (WAV, wav(1, 44100, 16, extras_after=smpl_inst_acid())),
        "wav-ixml": (WAV, wav(1, 48000, 16, extras_after=[chunk(b"iXML", b"<BWFXML><NOTE>x</NOTE></BWFXML>")])),
        "wav-rf64": (WAV, rf64(2, 48000, 24)),
        # AIFF and AIFF-C.
        "aiff-mono-8": (AIF, aiff(1, 22050, 8)),
        "aiff-stereo-16": (AIFF, aiff(2, 44100, 16)),
        "aiff-mono-24": (AIFF, aiff(1, 88200, 24)),
        "aiff-stereo-32": (AIF, aiff(2, 48000, 32)),
        "aiff-markers": (AIFF, aiff(1, 44100, 16, extras=aiff_markers())),
        "aiff-apple-loop": (AIF, aiff(2, 44100, 16, extras=aiff_apple_loop())),
        "aifc-none": (AIFF, aiff(2, 44100, 16, compression=b"NONE")),
        "aifc-sowt": (AIF, aiff(2, 48000, 24, compression=b"sowt")),
        "aifc-float": (AIFF, aiff(1, 48000, 32, compression=b"fl32")),
        # FLAC with and without its MD5 signature and its length.
        "flac-mono-16": (FLAC, flac(1, 44100, 16)),
        "flac-stereo-24": (FLAC, flac(2, 48000, 24, block_size=192)),
        "flac-stereo-8": (FLAC, flac(2, 22050, 8)),
        "flac-mono-20": (OTHER, flac(1, 96000, 20)),
        "flac-stereo-16-no-md5": (FLAC, flac(2, 44100, 16, md5=False)),
        "flac-mono-24-no-length": (FLAC, flac(1, 48000, 24, known_length=False, block_size=128)),
    }

    good_wav = wav(2, 48000, 16)
    good_aiff = aiff(2, 48000, 16)
    good_flac = flac(2, 44100, 16, length=600, block_size=192)
    damaged_flac = bytearray(good_flac)
    damaged_flac[len(good_flac) // 2] ^= 0x55

    seeds.update({
        "damaged-wav-truncated-data": (WAV, cut(good_wav, len(good_wav) - 101)),
        "damaged-aiff-truncated-data": (AIFF, cut(good_aiff, len(good_aiff) - 99)),
        "damaged-flac-truncated": (FLAC, cut(good_flac, len(good_flac) // 2)),
        "damaged-flac-bad-frame": (FLAC, bytes(damaged_flac)),
        "damaged-wav-chunk-past-end": (WAV, riff(fmt_chunk(1, 44100, 16), b"data" + struct.pack("<I", 1 << 30) + pcm(frames(1), 16))),
        "damaged-wav-riff-past-end": (WAV, riff(fmt_chunk(1, 44100, 16), chunk(b"data", pcm(frames(1), 16)), size=1 << 30)),
        "damaged-wav-list-past-end": (WAV, wav(1, 44100, 16, extras_before=[b"LIST" + struct.pack("<I", 0x7FFFFFF0) + b"INFO"])),
        "damaged-aiff-frames-past-end": (AIFF, aiff(1, 44100, 16, num_frames=100000)),
        "damaged-wav-zero-channels": (WAV, riff(fmt_chunk(0, 44100, 16), chunk(b"data", pcm(frames(1), 16)))),
        "damaged-aiff-zero-channels": (AIFF, aiff(1, 44100, 16)[:20] + b"\0\0" + aiff(1, 44100, 16)[22:]),
        "damaged-wav-rate-huge": (WAV, wav(1, 4000000, 16)),
        "damaged-wav-rate-zero": (WAV, wav(2, 0, 16)),
        "damaged-aiff-rate-tiny": (AIFF, aiff(1, 7, 16)),
        "damaged-wav-no-frames": (WAV, riff(fmt_chunk(2, 44100, 16), chunk(b"data", b""))),
        "damaged-aiff-no-frames": (AIFF, aiff(1, 44100, 16, samples=[])),
        "damaged-flac-no-frames": (FLAC, flac(1, 44100, 16, length=0)),
        "damaged-wav-data-before-format": (WAV, riff(chunk(b"data", pcm(frames(1), 16)), fmt_chunk(1, 44100, 16))),
        "damaged-wav-12-bit": (WAV, riff(fmt_chunk(1, 44100, 12), chunk(b"data", pcm(frames(1), 16)))),
        "damaged-wav-float-nan": (WAV, with_nan(2, 3, float("nan"))),
        "damaged-wav-float-infinity": (WAV, with_nan(1, 90, float("-inf"))),
        "damaged-aiff-float-nan": (AIFF, aiff(1, 48000, 32, compression=b"fl32", samples=[[float("nan")]] + frames(1))),
        "damaged-text": (WAV, b"These are not samples.\n"),
    })
    return seeds


def frames_of(stream):
    """The frames of a FLAC stream: what follows "fLaC" and its metadata blocks."""
    position, last = 4, False
    while not last:
        last = stream[position] & 0x80 != 0
        position += 4 + int.from_bytes(stream[position + 1:position + 4], "big")
    return stream[position:]


def spliced_flac(parts, declared):
    """The frames of parts in other formats (rate, channels, bits) behind one
    STREAMINFO block that declares another: what a stream whose frames contradict
    its header looks like. No MD5 signature, frame sizes unknown."""
    length = 400
    frames_data = b"".join(frames_of(flac(c, r, b, length=length, block_size=200)) for r, c, b in parts)
    rate, channels, bits = declared
    fields = rate << 44 | (channels - 1) << 41 | (bits - 1) << 36 | length * len(parts)
    info = struct.pack(">HH", 200, 200) + bytes(6) + fields.to_bytes(8, "big") + bytes(16)
    return b"fLaC" + bytes([0x80, 0, 0, len(info)]) + info + frames_data


def contradiction_and_encoding_seeds():
    """Files the renderer refuses for what their frames or encodings are, and XML
    that hung its reader."""
    return {
        "flac-frames-depth-changes": (FLAC, spliced_flac([(48000, 1, 16), (48000, 1, 8), (48000, 1, 24)], (48000, 1, 16))),
        "flac-frames-fewer-bits-than-declared": (FLAC, spliced_flac([(48000, 2, 16)], (48000, 2, 24))),
        "flac-frames-channels-grow": (FLAC, spliced_flac([(44100, 1, 16), (44100, 2, 16), (44100, 6, 16)], (44100, 1, 16))),
        "flac-frames-rate-changes": (FLAC, spliced_flac([(32000, 1, 16), (24000, 1, 16), (16000, 1, 16), (48000, 1, 16)], (32000, 1, 16))),
        "wav-mu-law": (WAV, riff(fmt_chunk(1, 8000, 8, tag=7), chunk(b"data", bytes(400)))),
        "wav-a-law": (WAV, riff(fmt_chunk(1, 8000, 8, tag=6), chunk(b"data", bytes(400)))),
        "wav-ima-adpcm": (WAV, riff(fmt_chunk(1, 22050, 4, tag=0x11), chunk(b"data", bytes(256)))),
        "wav-ms-adpcm": (WAV, riff(fmt_chunk(2, 22050, 4, tag=2), chunk(b"data", bytes(256)))),
        "wav-mp3": (WAV, riff(fmt_chunk(2, 44100, 0, tag=0x55), chunk(b"data", bytes(256)))),
        "wav-float-64": (WAV, riff(fmt_chunk(1, 48000, 64, tag=3), chunk(b"data", struct.pack("<50d", *([0.25] * 50))))),
        "aifc-mu-law": (AIFF, aiff(1, 8000, 8, compression=b"ulaw")),
        "aifc-a-law": (AIF, aiff(1, 8000, 8, compression=b"alaw")),
        "wav-ixml-instruction-then-text": (WAV, wav(1, 48000, 16, extras_after=[chunk(b"iXML", b"<BWFXML><?x?>y</BWFXML>")])),
        "wav-axml-instruction-then-text": (WAV, wav(1, 48000, 16, extras_after=[chunk(b"axml", b"<ebucore><?x?>y</ebucore>")])),
    }


def float64_seeds():
    """64-bit floating point as each form holds it: plain WAV (among the seeds above),
    extensible WAV and AIFF-C are read; RF64 is refused naming its samples."""
    doubles = b"".join(struct.pack("<d", v) for frame in frames(2) for v in frame)
    return {
        "wav-extensible-float-64": (WAV, riff(fmt_chunk(2, 48000, 64, tag=0xFFFE, extensible_float=True), chunk(b"data", doubles))),
        "wav-rf64-float-64": (WAV, rf64(2, 48000, 64, tag=3, data=doubles)),
        "aifc-float-64": (AIFF, aiff(2, 44100, 64, compression=b"fl64")),
    }


def sox_file(suffix, encoding, channels, seconds=0.01):
    """A short file written by sox (installed by scripts/setup.sh): two tones."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "seed" + suffix)
        subprocess.run(["sox", "-n", "-D", "-r", "22050", "-c", str(channels)] + encoding.split()
                       + [path, "synth", str(seconds), "sine", "440", "sine", "1000", "gain", "-6"], check=True)
        with open(path, "rb") as file:
            return file.read()


def libsndfile_seeds():
    """The forms read through libsndfile, as sox writes them: companded and ADPCM WAV,
    companded AIFF-C (the WAV's bytes rewrapped), Wave64 and CAF in their encodings,
    and a truncated one of each container."""
    seeds = {
        "sox-wav-mu-law": (WAV, sox_file(".wav", "-e u-law", 1)),
        "sox-wav-a-law": (WAV, sox_file(".wav", "-e a-law", 2)),
        "sox-wav-ima-adpcm": (WAV, sox_file(".wav", "-e ima-adpcm", 2)),
        "sox-wav-ms-adpcm": (WAV, sox_file(".wav", "-e ms-adpcm", 1)),
        "sox-w64-pcm-16": (W64, sox_file(".w64", "-b 16", 2)),
        "sox-w64-pcm-24": (W64, sox_file(".w64", "-b 24", 1)),
        "sox-w64-float-32": (W64, sox_file(".w64", "-e floating-point -b 32", 2)),
        "sox-w64-mu-law": (W64, sox_file(".w64", "-e u-law", 1)),
        "sox-w64-ms-adpcm": (W64, sox_file(".w64", "-e ms-adpcm", 2)),
        "sox-caf-pcm-16": (CAF, sox_file(".caf", "-b 16", 1)),
        "sox-caf-float-64": (CAF, sox_file(".caf", "-e floating-point -b 64", 2)),
        "sox-caf-a-law": (CAF, sox_file(".caf", "-e a-law", 2)),
    }
    mu_law = sox_file(".wav", "-e u-law", 2)
    data = mu_law[mu_law.index(b"data") + 8:]
    seeds["aifc-mu-law-samples"] = (AIFF, aifc_with(2, 22050, b"ulaw", data))
    for name in ("sox-wav-ima-adpcm", "sox-w64-pcm-16", "sox-caf-pcm-16"):
        selector, whole = seeds[name]
        seeds[name + "-truncated"] = (selector, whole[:len(whole) * 2 // 3])
    return seeds


def ffmpeg_file(suffix, layout, codec, seconds=0.01):
    """A short file of a named channel layout written by ffmpeg, which writes the
    layout as each container holds it (channel mask, FLAC comment, CAF chan chunk)."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "seed" + suffix)
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=" + str(seconds),
                        "-af", "aformat=channel_layouts=" + layout, "-c:a", codec, "-fflags", "+bitexact",
                        "-flags:a", "+bitexact", "-map_metadata", "-1", path], check=True)
        with open(path, "rb") as file:
            return file.read()


def multichannel_seeds():
    """Files of more than two channels in every container: beds with their layouts,
    ambisonic counts without one, companded samples, and a truncated one."""
    seeds = {
        "sox-wav-pcm-24-6ch": (WAV, sox_file(".wav", "-b 24", 6)),
        "sox-wav-pcm-16-16ch": (WAV, sox_file(".wav", "-b 16", 16)),
        "sox-wav-mu-law-4ch": (WAV, sox_file(".wav", "-e u-law", 4)),
        "sox-wav-float-32-9ch": (WAV, sox_file(".wav", "-e floating-point -b 32", 9)),
        "sox-aiff-pcm-16-6ch": (AIFF, sox_file(".aiff", "-b 16", 6)),
        "sox-flac-16-8ch": (FLAC, sox_file(".flac", "-b 16", 8)),
        "sox-w64-pcm-24-6ch": (W64, sox_file(".w64", "-b 24", 6)),
        "sox-caf-a-law-4ch": (CAF, sox_file(".caf", "-e a-law", 4)),
        "ffmpeg-wav-5.1": (WAV, ffmpeg_file(".wav", "5.1", "pcm_s16le")),
        "ffmpeg-wav-7.1-float": (WAV, ffmpeg_file(".wav", "7.1", "pcm_f32le")),
        "ffmpeg-flac-5.1-side": (FLAC, ffmpeg_file(".flac", "5.1(side)", "flac")),
        "ffmpeg-caf-7.1": (CAF, ffmpeg_file(".caf", "7.1", "pcm_s24le")),
        "ffmpeg-w64-quad": (W64, ffmpeg_file(".w64", "quad", "pcm_s16le")),
    }
    selector, whole = seeds["sox-wav-pcm-24-6ch"]
    seeds["sox-wav-pcm-24-6ch-truncated"] = (selector, whole[:len(whole) * 2 // 3])
    return seeds


def aifc_with(channels, rate, compression, samples):
    comm = struct.pack(">hIh", channels, len(samples) // channels, 16) + extended(rate) + compression + b"\x00\x00"
    body = b"AIFC" + big_chunk(b"FVER", struct.pack(">I", 0xA2805140)) + big_chunk(b"COMM", comm)
    body += big_chunk(b"SSND", struct.pack(">II", 0, 0) + samples)
    return b"FORM" + struct.pack(">I", len(body)) + body


def automation_seeds():
    return {
        "all-parameters": "seconds,parameter,value\n0,distance,10\n2.5,distance,400\n"
                          "0,temperature,-10\n1,temperature,35.5\n0,humidity,20\n3,humidity,90\n0,pressure,1\n4,pressure,1.05\n",
        "comments-blank-lines-crlf": "# a ramp and a jump\r\n\r\nSeconds, Parameter, Value\r\n0, distance, 5\r\n1, distance, 50\r\n1, distance, 500\r\n",
        "exponents": "1e-3,distance,1E2\n+2,humidity,5.0e+1\n.5,temperature,-.5\n",
        "one-row": "0,distance,100",
        "utf8-bom": "\ufeff0,humidity,40\n10,humidity,60\n",
        "error-not-three-fields": "0,distance\n",
        "error-time": "-1,distance,10\n",
        "error-name": "0,altitude,10\n",
        "error-value": "0,distance,far\n",
        "error-range": "0,humidity,101\n",
        "error-order": "2,distance,10\n1,distance,20\n",
        "error-nothing": "# only a comment\n\nseconds,parameter,value\n",
    }


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as file:
        file.write(data)


def main():
    for index, (name, (selector, data)) in enumerate(sorted(audio_seeds().items())):
        # Block sizes of 1 + 64 k samples: 1, 65, 129 and so on, varied over the seeds.
        write(AUDIO, name, bytes([selector, index % 7]) + data)

    # Apart, so that the seeds above keep their block sizes.
    for index, (name, (selector, data)) in enumerate(sorted(contradiction_and_encoding_seeds().items())):
        write(AUDIO, name, bytes([selector, index % 7]) + data)

    for index, (name, (selector, data)) in enumerate(sorted(float64_seeds().items())):
        write(AUDIO, name, bytes([selector, index % 7]) + data)

    for index, (name, (selector, data)) in enumerate(sorted(libsndfile_seeds().items())):
        write(AUDIO, name, bytes([selector, index % 7]) + data)

    for index, (name, (selector, data)) in enumerate(sorted(multichannel_seeds().items())):
        write(AUDIO, name, bytes([selector, index % 7]) + data)

    for name, text in automation_seeds().items():
        write(AUTOMATION, name, text.encode("utf-8"))

    # The same rows as UTF-16, which loadFileAsString reads after its byte order mark.
    write(AUTOMATION, "utf16-bom", "\ufeff0,distance,10\n1,distance,20\n".encode("utf-16-le"))


if __name__ == "__main__":
    main()
