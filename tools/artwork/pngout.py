"""A small, deterministic PNG writer on top of zlib and numpy.

pypng would do for plain files, but the resources need ancillary chunks that it
cannot write (cHRM and sRGB), so the chunks are assembled here. Rows are filtered
with the adaptive "minimum sum of absolute differences" heuristic that the PNG
standard recommends, which keeps the files small.
"""

import struct
import zlib

import numpy as np


def _chunk(tag, payload):
    tag = tag.encode("ascii")
    crc = zlib.crc32(tag + payload) & 0xFFFFFFFF
    return struct.pack(">I", len(payload)) + tag + payload + struct.pack(">I", crc)


def _filter_rows(raw, bpp):
    """raw: uint8 array (height, rowBytes). Returns the filtered scanlines, each
    prefixed by its filter type byte, as one bytes object."""
    h, n = raw.shape
    x = raw.astype(np.int16)
    a = np.zeros_like(x)
    a[:, bpp:] = x[:, :-bpp]                      # left
    b = np.zeros_like(x)
    b[1:, :] = x[:-1, :]                          # up
    c = np.zeros_like(x)
    c[1:, bpp:] = x[:-1, :-bpp]                   # upper left

    p = a + b - c
    pa, pb, pc = np.abs(p - a), np.abs(p - b), np.abs(p - c)
    paeth = np.where((pa <= pb) & (pa <= pc), a, np.where(pb <= pc, b, c))

    candidates = [
        x,                          # 0 None
        x - a,                      # 1 Sub
        x - b,                      # 2 Up
        x - ((a + b) >> 1),         # 3 Average
        x - paeth,                  # 4 Paeth
    ]
    filtered = [(f & 0xFF).astype(np.uint8) for f in candidates]
    # Heuristic: treat the filtered bytes as signed and take the row sums.
    scores = np.stack([np.abs(f.astype(np.int8).astype(np.int32)).sum(axis=1) for f in filtered])
    choice = np.argmin(scores, axis=0)

    out = np.empty((h, n + 1), dtype=np.uint8)
    out[:, 0] = choice
    stacked = np.stack(filtered)                   # (5, h, n)
    out[:, 1:] = stacked[choice, np.arange(h), :]
    return out.tobytes()


def write_png(path, ihdr, raw_rows, bpp, chunks_before_plte=(), plte=None, chunks_before_idat=()):
    """Write a PNG file.

    ihdr: (width, height, bitDepth, colourType)
    raw_rows: uint8 array (height, rowBytes) of unfiltered scanline bytes
    bpp: bytes per complete pixel (for the filters), at least 1
    chunks_*: sequences of (tag, payload) pairs
    """
    width, height, depth, colour_type = ihdr
    data = [b"\x89PNG\r\n\x1a\n",
            _chunk("IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0))]
    for tag, payload in chunks_before_plte:
        data.append(_chunk(tag, payload))
    if plte is not None:
        data.append(_chunk("PLTE", plte))
    for tag, payload in chunks_before_idat:
        data.append(_chunk(tag, payload))
    compressed = zlib.compress(_filter_rows(raw_rows, bpp), 9)
    data.append(_chunk("IDAT", compressed))
    data.append(_chunk("IEND", b""))
    with open(path, "wb") as f:
        f.write(b"".join(data))


def chrm_srgb():
    """cHRM chunk with the sRGB primaries and the D65 white point."""
    values = [0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06]
    return ("cHRM", struct.pack(">8I", *[int(round(v * 100000)) for v in values]))


def write_rgba16(path, rgba):
    """rgba: uint16 array (height, width, 4), straight (not premultiplied) alpha."""
    h, w, _ = rgba.shape
    raw = rgba.astype(">u2").view(np.uint8).reshape(h, w * 8)
    write_png(path, (w, h, 16, 6), raw, 8,
              chunks_before_plte=[chrm_srgb()],
              chunks_before_idat=[("bKGD", struct.pack(">HHH", 0, 0, 0))])


def write_indexed(path, indices, palette_rgb, pixels_per_metre=2835):
    """indices: uint8 array (height, width); palette_rgb: uint8 array (n, 3)."""
    h, w = indices.shape
    write_png(path, (w, h, 8, 3), np.ascontiguousarray(indices, dtype=np.uint8), 1,
              chunks_before_plte=[("sRGB", bytes([1]))],      # relative colorimetric
              plte=np.ascontiguousarray(palette_rgb, dtype=np.uint8).tobytes(),
              chunks_before_idat=[("pHYs", struct.pack(">IIB", pixels_per_metre, pixels_per_metre, 1))])
