#!/usr/bin/python3
"""Writes Mistwright's four pictures into Resources/.

    /usr/bin/python3 tools/artwork/generate_resources.py [--out DIR] [--check]

Needs Debian's python3-numpy (and python3-png for --check only). The title is
set in Resources/Sk-Modernist-Regular.otf, read with the small CFF reader next to
this file. The output is deterministic: the same inputs give the same files.

  atomknob_grid_16x8.png          1280 x 2560 RGBA, 16 bit, 8 x 16 frames, still nucleus
  allspinAtomknob_grid_16x8.png   the same with a nucleus that turns from frame to frame
  background.png                  1600 x 900, 8-bit indexed, opaque, sRGB, 2835 px/m
  backgroundWithTitle.png         the same with the title "Mistwright"
"""

import argparse
import os
import sys
import time

sys.dont_write_bytecode = True          # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import numpy as np  # noqa: E402

import backgrounds  # noqa: E402
import knobs  # noqa: E402
import pngout  # noqa: E402
from otfoutline import Font  # noqa: E402

ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


def generate(out_dir, font_path):
    os.makedirs(out_dir, exist_ok=True)
    t0 = time.time()

    for name, spinning in (("atomknob_grid_16x8.png", False), ("allspinAtomknob_grid_16x8.png", True)):
        image = knobs.strip(spinning)
        pngout.write_rgba16(os.path.join(out_dir, name), image)
        print("%-32s %9d bytes  (%.1f s)" % (name, os.path.getsize(os.path.join(out_dir, name)), time.time() - t0))

    level = backgrounds.field()
    titled = backgrounds.with_title(level, backgrounds.title_coverage(Font(font_path)))
    for name, picture in (("background.png", level), ("backgroundWithTitle.png", titled)):
        indices, palette = backgrounds.quantise(picture)
        pngout.write_indexed(os.path.join(out_dir, name), indices, palette)
        print("%-32s %9d bytes  (%.1f s, %d palette entries)"
              % (name, os.path.getsize(os.path.join(out_dir, name)), time.time() - t0, len(palette)))


def check(out_dir):
    """Reads the pictures back with pypng and checks their geometry and format."""
    import png

    def info(name):
        reader = png.Reader(filename=os.path.join(out_dir, name))
        chunks = []
        for tag, _ in reader.chunks():
            chunks.append(tag.decode("ascii"))
        reader = png.Reader(filename=os.path.join(out_dir, name))
        w, h, rows, meta = reader.read()
        return w, h, rows, meta, chunks

    ok = True
    for name in ("atomknob_grid_16x8.png", "allspinAtomknob_grid_16x8.png"):
        w, h, rows, meta, chunks = info(name)
        pixels = np.array(list(rows), dtype=np.uint16).reshape(h, w, 4)
        corners_clear = all(pixels[r * 160, c * 160, 3] == 0 for r in range(16) for c in range(8))
        good = ((w, h) == (1280, 2560) and meta["bitdepth"] == 16 and meta["alpha"]
                and not meta["greyscale"] and "cHRM" in chunks and "bKGD" in chunks and corners_clear)
        print("%-32s %s" % (name, "ok" if good else "WRONG %r %r" % (meta, chunks)))
        ok &= good
    for name in ("background.png", "backgroundWithTitle.png"):
        w, h, rows, meta, chunks = info(name)
        good = ((w, h) == (1600, 900) and meta["bitdepth"] == 8 and "palette" in meta
                and "tRNS" not in chunks and "sRGB" in chunks and "pHYs" in chunks
                and meta.get("physical") == (2835, 2835, True))
        print("%-32s %s" % (name, "ok" if good else "WRONG %r %r" % (meta, chunks)))
        ok &= good
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=os.path.join(ROOT, "Resources"), help="output folder (default: Resources/)")
    parser.add_argument("--font", default=os.path.join(ROOT, "Resources", "Sk-Modernist-Regular.otf"),
                        help="font for the title (default: the embedded font)")
    parser.add_argument("--check", action="store_true", help="only check the pictures in the output folder")
    args = parser.parse_args()
    if args.check:
        return 0 if check(args.out) else 1
    generate(args.out, args.font)
    return 0


if __name__ == "__main__":
    sys.exit(main())
