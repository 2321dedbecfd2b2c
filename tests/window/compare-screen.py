#!/usr/bin/python3
"""Waits until the screen shows the editor as the reference picture does, or a deadline.

    compare-screen.py X Y WIDTH HEIGHT REFERENCE.png GRAB.png [--write-reference]

Grabs the whole X screen with xwd, cuts out the WIDTH x HEIGHT window whose top
left corner is at (X, Y), and compares it region by region with the reference: the
background, the title, each of the four knobs and its value. A region passes when
its mean difference (largest of the colour channels, 0 to 255) and its share of
clearly different pixels stay within the region's limits, which allow for font
rasterisation in the values; once all pass, a grab 1.5 s later must pass too. The
last grab is written to GRAB.png. With --write-reference the window, once two grabs
in a row agree, becomes REFERENCE.png instead.
"""

import struct
import subprocess
import sys
import time

import numpy
import png

DEADLINE_SECONDS = 20.0
SETTLE_SECONDS = 1.5

# In the editor's design units (800 x 450, scaled with the width): name, area and
# limits. The title is part of the background picture; each knob's slider holds the
# knob picture and, in its lowest 20 units, the value as text: the one place where
# font rasterisation may differ between systems (edges a pixel apart, lighter or
# darker anti-aliasing). There a pixel is compared with the other picture's nearest
# match within one pixel, and the mean difference is measured against the text's
# own contrast (its mean departure from the background): a missing, wrong or
# misplaced value comes to 0.7 or more of it, anti-aliasing half a pixel off or 80
# levels lighter to 0.35 at most.
#   (largest mean difference, largest share of clearly different pixels, reach)
PICTURE = (3.0, 0.01, 0)
TEXT = ("0.5 of the contrast", 1.0, 1)
CLEARLY_DIFFERENT = 48
REGIONS = [
    ("background, left", (0, 0, 300, 290), PICTURE),
    ("title", (300, 0, 170, 290), PICTURE),
    ("background, right", (470, 0, 330, 290), PICTURE),
    ("background, bottom", (0, 415, 800, 35), PICTURE),
]
for i, knob in enumerate(["temperature", "humidity", "pressure", "distance"]):
    REGIONS += [(f"{knob} knob", (5 + 160 * i, 300, 150, 90), PICTURE),
                (f"{knob} value", (5 + 160 * i, 390, 150, 20), TEXT)]


def grab_screen():
    """The X screen as an array of height x width x 3 bytes (RGB)."""
    data = subprocess.run(["xwd", "-root", "-silent"], check=True, stdout=subprocess.PIPE).stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, colours = fields[14:17], fields[19]

    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise SystemExit(f"xwd wrote a format this does not read (version {version}, "
                         f"format {pixmap_format}, {bits_per_pixel} bits per pixel)")

    # Xvfb's depth 24 comes as 24 or 32 bits per pixel, as its pixmap formats say.
    start = header_size + 12 * colours
    size = bits_per_pixel // 8
    lines = numpy.frombuffer(data, dtype=numpy.uint8, count=height * bytes_per_line, offset=start)
    bytes_ = lines.reshape(height, bytes_per_line)[:, :width * size].reshape(height, width, size)
    if byte_order != 0:
        bytes_ = bytes_[:, :, ::-1]
    pixels = numpy.zeros((height, width), dtype=numpy.uint32)
    for i in range(size):
        pixels |= bytes_[:, :, i].astype(numpy.uint32) << (8 * i)

    def channel(mask):
        shift = (mask & -mask).bit_length() - 1
        return ((pixels & mask) >> shift).astype(numpy.uint8)

    return numpy.dstack([channel(m) for m in masks])


def read_png(path):
    width, height, rows, _ = png.Reader(filename=path).asRGB8()
    return numpy.vstack([numpy.frombuffer(bytes(r), dtype=numpy.uint8) for r in rows]).reshape(height, width, 3)


def write_png(path, picture):
    height, width, _ = picture.shape
    with open(path, "wb") as f:
        png.Writer(width, height, greyscale=False).write(f, picture.reshape(height, width * 3))


def cut_window(screen, x, y, width, height):
    if y + height > screen.shape[0] or x + width > screen.shape[1]:
        raise SystemExit(f"a {width} x {height} window at ({x}, {y}) does not fit the "
                         f"{screen.shape[1]} x {screen.shape[0]} screen")
    return screen[y:y + height, x:x + width]


def nearest_difference(a, b, reach):
    """Per pixel of a, the smallest difference (largest channel) to b within reach pixels."""
    if reach == 0:
        return numpy.abs(a - b).max(axis=2)
    padded = numpy.pad(b, ((reach, reach), (reach, reach), (0, 0)), mode="edge")
    height, width, _ = a.shape
    return numpy.min([numpy.abs(a - padded[dy:dy + height, dx:dx + width]).max(axis=2)
                      for dy in range(2 * reach + 1) for dx in range(2 * reach + 1)], axis=0)


def region_differences(window, reference):
    """(name, mean difference, largest allowed, share of clearly different pixels,
    largest allowed) per region.

    Both ways round: a letter missing from the window and a letter the reference
    lacks both count.
    """
    scale = reference.shape[1] / 800.0
    results = []
    for name, (rx, ry, rw, rh), (largest_mean, largest_share, reach) in REGIONS:
        x0, y0 = round(rx * scale), round(ry * scale)
        x1, y1 = round((rx + rw) * scale), round((ry + rh) * scale)
        a = window[y0:y1, x0:x1].astype(numpy.int16)
        b = reference[y0:y1, x0:x1].astype(numpy.int16)
        difference = numpy.maximum(nearest_difference(a, b, reach), nearest_difference(b, a, reach))
        if isinstance(largest_mean, str):
            background = numpy.median(b.reshape(-1, 3), axis=0)
            contrast = numpy.abs(b - background).max(axis=2).mean()
            largest_mean = float(largest_mean.split()[0]) * contrast
        results.append((name, float(difference.mean()), largest_mean,
                        float((difference > CLEARLY_DIFFERENT).mean()), largest_share))
    return results


def within(result):
    _, mean, largest_mean, share, largest_share = result
    return mean <= largest_mean and share <= largest_share


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 6:
        raise SystemExit(__doc__)
    x, y, width, height = (int(a) for a in args[:4])
    reference_path, grab_path = args[4:]
    deadline = time.monotonic() + DEADLINE_SECONDS

    if "--write-reference" in sys.argv:
        previous = None
        while time.monotonic() < deadline:
            window = cut_window(grab_screen(), x, y, width, height).copy()
            if previous is not None and numpy.array_equal(window, previous) and window.std() > 0:
                write_png(reference_path, window)
                write_png(grab_path, window)
                print(f"wrote {reference_path}")
                return 0
            previous = window
            time.sleep(0.2)
        raise SystemExit("the window did not settle before the deadline")

    reference = read_png(reference_path)
    if reference.shape != (height, width, 3):
        raise SystemExit(f"{reference_path} is {reference.shape[1]} x {reference.shape[0]}, "
                         f"not {width} x {height}")

    while True:
        window = cut_window(grab_screen(), x, y, width, height)
        results = region_differences(window, reference)
        passed = all(within(r) for r in results)
        if passed or time.monotonic() >= deadline:
            break
        time.sleep(0.1)

    # What shows must stay: a second later (after tooltips' delays, timers'
    # repaints) the window is grabbed again and must still pass.
    if passed:
        time.sleep(SETTLE_SECONDS)
        window = cut_window(grab_screen(), x, y, width, height)
        results = region_differences(window, reference)
        passed = all(within(r) for r in results)

    write_png(grab_path, window)
    print(f"{width} x {height} at ({x}, {y}), grab in {grab_path}:")
    for result in results:
        name, mean, largest_mean, share, largest_share = result
        print(f"  {name:20} mean difference {mean:6.2f} (at most {largest_mean:5.2f}), "
              f"clearly different {100 * share:5.1f} % (at most {100 * largest_share:5.1f} %)  "
              f"{'ok' if within(result) else 'DIFFERS'}")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
