"""The two 1600 x 900 background pictures, with and without the title.

A misty grey field: a large soft dark blot in the upper left quarter that fades
out into the light grey of the right half, a small soft dark spot at three
quarters of the width and half the height, and a faint low-frequency haze. The
titled picture adds "Mistwright", set in the embedded font, in large pale grey
letters that follow a curve from the top edge (left of centre) down to the
bottom edge (just left of the middle). The band where the knobs and their value
text sit (design y 300 to 410 of 450) is kept light and calm, and the title
fades out there, so black value text stays readable.

All values are display (sRGB) grey levels in [0, 1]; the pictures are stored as
8-bit indexed colour whose palette holds only the levels that occur.
"""

import math

import numpy as np

from raster import fill_polygons

WIDTH, HEIGHT = 1600, 900
TITLE = "Mistwright"

# Slightly cool greys: a level v is stored as v * TINT.
TINT = np.array([0.975, 0.990, 1.015])


def _smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def _blur1d(a, sigma, axis):
    radius = int(math.ceil(3 * sigma))
    t = np.arange(-radius, radius + 1)
    kern = np.exp(-0.5 * (t / sigma) ** 2)
    kern /= kern.sum()
    pad = [(0, 0)] * a.ndim
    pad[axis] = (radius, radius)
    padded = np.pad(a, pad, mode="edge")
    return np.apply_along_axis(lambda m: np.convolve(m, kern, mode="valid"), axis, padded)


def _haze(rng, sigma):
    """Smooth noise in about [-1, 1] at the picture's size: white noise low-pass
    filtered with a Gaussian of 'sigma' pixels (through the FFT, so it wraps)."""
    white = rng.standard_normal((HEIGHT, WIDTH))
    fy = np.fft.fftfreq(HEIGHT)[:, None]
    fx = np.fft.rfftfreq(WIDTH)[None, :]
    gain = np.exp(-2.0 * (math.pi * sigma) ** 2 * (fx * fx + fy * fy))
    g = np.fft.irfft2(np.fft.rfft2(white) * gain, s=(HEIGHT, WIDTH))
    return g / np.abs(g).max()


def field(seed=20240601):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(float) + 0.5

    # Light grey base, a touch darker on the left.
    level = 0.70 + 0.10 * _smoothstep(0.05 * WIDTH, 0.62 * WIDTH, x)

    # Large soft blot, centred in the upper left quarter, its edge made irregular
    # by low-frequency noise.
    wobble = _haze(rng, 70.0)
    bx, by = 0.25 * WIDTH, 0.26 * HEIGHT
    r = np.sqrt(((x - bx) / 340.0) ** 2 + ((y - by) / 215.0) ** 2) * (1.0 + 0.16 * wobble)
    level -= 0.43 * np.exp(-r ** 2.4)

    # Small soft dark spot at (0.75, 0.5) of the size.
    sx, sy = 0.75 * WIDTH, 0.5 * HEIGHT
    d2 = ((x - sx) ** 2 + (y - sy) ** 2) / (36.0 ** 2)
    level -= 0.27 * np.exp(-0.5 * d2)

    # Faint haze, weaker in the knob band so the value text sits on a calm ground.
    calm = 1.0 - 0.75 * _smoothstep(520, 600, y) * (1.0 - _smoothstep(830, 880, y))
    level += 0.035 * _haze(rng, 28.0) * calm

    return np.clip(level, 0.0, 1.0)


# ---------------------------------------------------------------------------------
# Title on a curve

# Cubic Bezier of the title's baseline, from the top edge left of centre to the
# bottom edge just left of the middle, bowing to the right.
PATH = np.array([[560.0, -30.0], [880.0, 240.0], [880.0, 640.0], [660.0, 930.0]])


def _bezier(t):
    t = t[:, None]
    s = 1 - t
    p0, p1, p2, p3 = PATH
    pos = s ** 3 * p0 + 3 * s * s * t * p1 + 3 * s * t * t * p2 + t ** 3 * p3
    return pos


TITLE_START = 95.0      # pixels along the path from its start above the top edge
TITLE_END_Y = 790.0     # the word ends where the path reaches this height


class _ArcPath:
    def __init__(self, samples=4000):
        t = np.linspace(0.0, 1.0, samples)
        self.pts = _bezier(t)
        seg = np.linalg.norm(np.diff(self.pts, axis=0), axis=1)
        self.s = np.concatenate([[0.0], np.cumsum(seg)])
        self.length = self.s[-1]

    def frame(self, u):
        """Point and unit tangent at arc length u (array)."""
        px = np.interp(u, self.s, self.pts[:, 0])
        py = np.interp(u, self.s, self.pts[:, 1])
        du = 0.5
        qx = np.interp(u + du, self.s, self.pts[:, 0]) - np.interp(u - du, self.s, self.pts[:, 0])
        qy = np.interp(u + du, self.s, self.pts[:, 1]) - np.interp(u - du, self.s, self.pts[:, 1])
        n = np.hypot(qx, qy)
        return px, py, qx / n, qy / n


def title_polygons(font, start=TITLE_START, end_y=TITLE_END_Y, tracking=0.04):
    """The title's outlines bent along the path, in picture pixels. The word
    starts 'start' pixels along the path and ends where the path comes down to
    'end_y', above the knobs; the path itself runs on to the bottom edge."""
    path = _ArcPath()
    gids = [font.glyph_id(ch) for ch in TITLE]
    em = font.units_per_em
    advances = [font.advance(g) + tracking * em for g in gids]
    total = sum(advances) - tracking * em
    end = float(np.interp(end_y, path.pts[:, 1], path.s))     # y grows along the path
    scale = (end - start) / total                              # pixels per font unit
    polygons = []
    pen = 0.0
    for g, adv in zip(gids, advances):
        for contour in font.outline(g, steps=32):
            c = np.asarray(contour, dtype=float)
            # Subdivide long straight pieces so they bend with the path.
            pieces = []
            nxt = np.roll(c, -1, axis=0)
            for a, b in zip(c, nxt):
                n = max(1, int(np.hypot(*(b - a)) * scale / 4.0))
                t = np.arange(n)[:, None] / n
                pieces.append(a + (b - a) * t)
            c = np.concatenate(pieces)
            u = start + (pen + c[:, 0]) * scale
            v = c[:, 1] * scale                                 # height above the baseline
            px, py, tx, ty = path.frame(u)
            # "Up" is the tangent turned a quarter to the left as the text reads:
            # for a path running down the picture it points to the right.
            ux, uy = ty, -tx
            polygons.append(np.stack([px + v * ux, py + v * uy], axis=1))
        pen += adv
    return polygons, scale


def title_coverage(font, embolden=2.2):
    """Anti-aliased coverage of the title, its strokes thickened a little by
    blurring and re-thresholding the coverage."""
    polygons, _ = title_polygons(font)
    coverage = fill_polygons(polygons, WIDTH, HEIGHT, ss=4)
    if embolden > 0:
        blurred = _blur1d(_blur1d(coverage, embolden, 0), embolden, 1)
        coverage = _smoothstep(0.12, 0.42, blurred)
    return coverage


def with_title(level, coverage):
    y = np.arange(HEIGHT)[:, None] + 0.5
    # Pale letters; fainter where the knobs and their values sit.
    strength = 0.95 - 0.72 * _smoothstep(470, 610, y)
    pale = 0.93
    return level + (pale - level) * coverage * strength


def quantise(level, seed=7):
    """Indexed picture: (indices, palette) with one palette entry per grey level
    used. A little triangular dither keeps the gradients free of bands."""
    rng = np.random.default_rng(seed)
    dither = (rng.random(level.shape) - rng.random(level.shape)) * 0.5
    q = np.clip(np.round(level * 255.0 + dither), 0, 255).astype(np.int32)
    used = np.unique(q)
    lookup = np.zeros(256, dtype=np.int32)
    lookup[used] = np.arange(len(used))
    indices = lookup[q].astype(np.uint8)
    palette = np.clip(np.round(used[:, None] * TINT[None, :]), 0, 255).astype(np.uint8)
    return indices, palette
