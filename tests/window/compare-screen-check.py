#!/usr/bin/python3
"""Checks compare-screen.py's limits on the reference pictures themselves: each
case changes a copy the way a fault or another system's font rasterisation would,
and names the regions that must fail (none: the copy must pass).

    compare-screen-check.py REFERENCES
"""

import importlib.util
import os
import sys

import numpy

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("compare_screen", os.path.join(here, "compare-screen.py"))
compare = importlib.util.module_from_spec(spec)
spec.loader.exec_module(compare)

VALUES = ["temperature value", "humidity value", "pressure value", "distance value"]
EVERYTHING = [name for name, _, _ in compare.REGIONS]


def rows(picture, top, bottom):
    """The picture's rows from top to bottom, in design units."""
    scale = picture.shape[1] / 800.0
    return slice(round(top * scale), round(bottom * scale))


def columns(picture, left, right):
    scale = picture.shape[1] / 800.0
    return slice(round(left * scale), round(right * scale))


def changed(reference, change):
    picture = reference.copy()
    change(picture, reference)
    return picture


def black(p, r):
    p[:] = 0


def humidity_knob_gone(p, r):
    # The background from higher up in its place.
    p[rows(p, 300, 390), columns(p, 165, 315)] = r[rows(r, 200, 290), columns(r, 165, 315)]


def title_gone(p, r):
    p[rows(p, 0, 290), columns(p, 300, 470)] = r[rows(r, 0, 290), columns(r, 600, 770)]


def values_gone(p, r):
    p[rows(p, 390, 410)] = r[rows(r, 370, 390)]


def temperature_shows_the_humidity(p, r):
    p[rows(p, 390, 410), columns(p, 5, 155)] = r[rows(r, 390, 410), columns(r, 165, 315)]


def values_moved(pixels):
    def move(p, r):
        top = rows(p, 390, 450).start
        p[top + pixels:, pixels:] = r[top:-pixels, :-pixels]
    move.__name__ = f"values_moved_{pixels}_pixels_right_and_down"
    return move


def values_anti_aliased_half_a_pixel_off(p, r):
    text = r[rows(r, 390, 410)].astype(int)
    p[rows(p, 390, 410)] = (text + numpy.roll(text, 1, axis=1)) // 2


def values_anti_aliased_lighter(p, r):
    text = r[rows(r, 390, 410)].astype(int)
    p[rows(p, 390, 410)] = numpy.clip(text + 80 * (text < 120), 0, 255)


def everything_resampled_half_a_pixel_off(p, r):
    p[:] = (r.astype(int) + numpy.roll(r, 1, axis=1)) // 2


CASES = [
    (black, EVERYTHING),
    (humidity_knob_gone, ["humidity knob"]),
    (title_gone, ["title"]),
    (values_gone, VALUES),
    (temperature_shows_the_humidity, ["temperature value"]),
    (values_moved(2), VALUES),
    (values_moved(1), []),
    (values_anti_aliased_half_a_pixel_off, []),
    (values_anti_aliased_lighter, []),
    (everything_resampled_half_a_pixel_off, []),
]


def main():
    status = 0
    for size in ["640x360", "1280x720"]:
        reference = compare.read_png(os.path.join(sys.argv[1], f"editor-{size}.png"))
        for change, expected in CASES:
            results = compare.region_differences(changed(reference, change), reference)
            failed = [result[0] for result in results if not compare.within(result)]
            if failed != expected:
                print(f"{size}, {change.__name__}: {failed or 'nothing'} failed, expected {expected or 'nothing'}")
                status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
