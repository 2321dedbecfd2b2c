#!/usr/bin/python3
"""Writes the installer's and "Apps & features"' icon: the editor's knob, taken
from its image strip, at 16, 32, 48 and 256 pixels, as 32-bit images with alpha.

    /usr/bin/python3 packaging/make-icon.py Resources/atomknob_grid_16x8.png OUT.ico

Deterministic: the same strip gives the same bytes.
"""
import itertools
import struct
import sys

import numpy
import png

FRAME = 160  # the strip's frames are 160 x 160 pixels
COLUMN, ROW = 0, 8  # frame 64 of 128: the pointer at the top
SIZES = (16, 32, 48, 256)


def read_frame(path):
    width, _, rows, info = png.Reader(filename=path).asRGBA()
    # Only the frame's rows are converted; the strip is large.
    wanted = itertools.islice(rows, ROW * FRAME, (ROW + 1) * FRAME)
    pixels = numpy.array([numpy.asarray(row) for row in wanted], dtype=numpy.float64).reshape(FRAME, width, 4)
    pixels /= (1 << info["bitdepth"]) - 1
    return pixels[:, COLUMN * FRAME:(COLUMN + 1) * FRAME]


def resize(frame, size):
    """Area-averaged resampling in premultiplied alpha, so edges do not darken."""
    premultiplied = frame.copy()
    premultiplied[..., :3] *= premultiplied[..., 3:4]
    edges = numpy.linspace(0.0, FRAME, size + 1)
    weights = numpy.zeros((size, FRAME))
    for i in range(size):
        for x in range(FRAME):
            weights[i, x] = max(0.0, min(edges[i + 1], x + 1) - max(edges[i], x))
    weights /= weights.sum(axis=1, keepdims=True)
    result = numpy.stack([weights @ premultiplied[..., c] @ weights.T for c in range(4)], axis=-1)
    alpha = result[..., 3:4]
    result[..., :3] = numpy.where(alpha > 0, result[..., :3] / numpy.maximum(alpha, 1e-12), 0.0)
    return numpy.clip(numpy.rint(result * 255.0), 0, 255).astype(numpy.uint8)


def bitmap_entry(image):
    """An icon image as a bottom-up 32-bit DIB with its 1-bit AND mask."""
    size = image.shape[0]
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    bgra = image[::-1, :, [2, 1, 0, 3]].tobytes()
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # the alpha channel decides; the mask shows everything
    return header + bgra + mask


def main():
    source, target = sys.argv[1], sys.argv[2]
    frame = read_frame(source)
    images = [bitmap_entry(resize(frame, size)) for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(target, "wb") as out:
        out.write(directory + b"".join(images))


if __name__ == "__main__":
    main()
