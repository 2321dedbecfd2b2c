"""The knob image strips: 128 frames of 160 x 160 pixels in 16 rows of 8.

Each frame is a small ray-cast scene: a nucleus of red and blue spheres in the
centre and a magenta sphere on a circle around it whose place shows the value.
The spheres are lit from the upper left (diffuse, specular highlight, analytic
ambient occlusion between neighbouring spheres) and throw a soft shadow down and
to the right; everything else is transparent. Colours are computed in linear
light and stored as sRGB.
"""

import math

import numpy as np

FRAME = 160
COLUMNS, ROWS = 8, 16
FRAMES = COLUMNS * ROWS
CENTRE = FRAME / 2.0

ORBIT_RADIUS = 65.0
ELECTRON_RADIUS = 10.5
NUCLEON_RADIUS = 13.0
START_DEGREES = -135.0          # half past seven, clockwise from twelve o'clock
SWEEP_DEGREES = 270.0

RED = np.array([0.80, 0.045, 0.035])
BLUE = np.array([0.035, 0.13, 0.78])
MAGENTA = np.array([0.85, 0.03, 0.72])

LIGHT = np.array([-0.50, -0.62, 0.60])
LIGHT = LIGHT / np.linalg.norm(LIGHT)
HALF = LIGHT + np.array([0.0, 0.0, 1.0])
HALF = HALF / np.linalg.norm(HALF)

SHADOW_OFFSET = (3.0, 5.0)
SHADOW_BLUR = 3.5
SHADOW_ALPHA = 0.42


def electron_angle(frame):
    """Clockwise angle from twelve o'clock, in radians, of the magenta sphere."""
    return math.radians(START_DEGREES + SWEEP_DEGREES * frame / (FRAMES - 1))


def electron_centre(frame):
    a = electron_angle(frame)
    return np.array([CENTRE + ORBIT_RADIUS * math.sin(a), CENTRE - ORBIT_RADIUS * math.cos(a), 0.0])


def rotation(axis, angle):
    axis = np.asarray(axis, dtype=float)
    axis = axis / np.linalg.norm(axis)
    x, y, z = axis
    c, s = math.cos(angle), math.sin(angle)
    C = 1 - c
    return np.array([[c + x * x * C, x * y * C - z * s, x * z * C + y * s],
                     [y * x * C + z * s, c + y * y * C, y * z * C - x * s],
                     [z * x * C - y * s, z * y * C + x * s, c + z * z * C]])


# A fixed tilt so that the resting cluster does not show the icosahedron's symmetry.
BASE_TILT = rotation([0.6, 0.2, 0.35], 0.55)


def _nucleus_layout():
    """Centres (relative, z towards the viewer) and colours of the nucleons: one
    in the middle and twelve around it on the corners of an icosahedron, a little
    closer than touching, so the cluster reads as a lumpy ball."""
    phi = (1 + 5 ** 0.5) / 2
    ico = []
    for a in (-1, 1):
        for b in (-phi, phi):
            ico += [(0, a, b), (a, b, 0), (b, 0, a)]
    ico = np.array(ico, dtype=float)
    ico /= np.linalg.norm(ico[0])
    d = 2.0 * NUCLEON_RADIUS * 0.93
    centres = [np.zeros(3)] + [v * d for v in ico]
    # Colour the corners so that neighbours mostly differ as seen from the front
    # (after the resting tilt): alternate red and blue around the view axis,
    # separately for the front and the back half.
    tilted = ico @ BASE_TILT.T
    colours = [RED]
    kinds = {}
    for parity, half in ((1, tilted[:, 2] >= 0), (0, tilted[:, 2] < 0)):
        members = np.nonzero(half)[0]
        angles = np.arctan2(tilted[members, 1], tilted[members, 0])
        for rank, idx in enumerate(members[np.argsort(angles)]):
            kinds[idx] = rank % 2 == parity
    for k in range(12):
        colours.append(RED if kinds[k] else BLUE)
    return np.array(centres), np.array(colours)


NUCLEUS_CENTRES, NUCLEUS_COLOURS = _nucleus_layout()


def nucleus(spin):
    """Sphere list (centres in frame pixels, radii, colours) of the cluster turned
    by 'spin' radians about a tilted axis."""
    r = rotation([0.25, 1.0, 0.3], spin) @ BASE_TILT
    centres = (NUCLEUS_CENTRES @ r.T) + np.array([CENTRE, CENTRE, 0.0])
    radii = np.full(len(centres), NUCLEON_RADIUS)
    return centres, radii, NUCLEUS_COLOURS


def render_spheres(centres, radii, colours, x0, y0, w, h, ss):
    """Ray-cast spheres (orthographic view along -z) over the pixel box
    (x0, y0, w, h). Returns premultiplied linear RGBA (h, w, 4)."""
    xs = x0 + (np.arange(w * ss) + 0.5) / ss
    ys = y0 + (np.arange(h * ss) + 0.5) / ss
    X, Y = np.meshgrid(xs, ys)
    depth = np.full(X.shape, -np.inf)
    which = np.full(X.shape, -1, dtype=np.int32)
    for k, (c, r) in enumerate(zip(centres, radii)):
        d2 = r * r - (X - c[0]) ** 2 - (Y - c[1]) ** 2
        hit = d2 > 0
        z = np.where(hit, c[2] + np.sqrt(np.maximum(d2, 0.0)), -np.inf)
        nearer = z > depth
        depth = np.where(nearer, z, depth)
        which = np.where(nearer, k, which)

    covered = which >= 0
    idx = np.where(covered, which, 0)
    cx, cy, cz = centres[idx, 0], centres[idx, 1], centres[idx, 2]
    rr = radii[idx]
    P = np.stack([X, Y, np.where(covered, depth, 0.0)], axis=-1)
    # Normal with y pointing up for the lighting (image y points down).
    N = np.stack([(X - cx) / rr, -(Y - cy) / rr, (P[..., 2] - cz) / rr], axis=-1)

    # Analytic ambient occlusion from the other spheres.
    occlusion = np.zeros(X.shape)
    for k, (c, r) in enumerate(zip(centres, radii)):
        v = np.stack([c[0] - X, -(c[1] - Y), c[2] - P[..., 2]], axis=-1)
        dist = np.linalg.norm(v, axis=-1)
        cosine = np.clip((N * v).sum(-1) / np.maximum(dist, 1e-6), 0.0, 1.0)
        occ = (r * r) / np.maximum(dist * dist, 1e-6) * cosine
        occlusion += np.where(idx == k, 0.0, occ)
    ao = np.clip(1.0 - 0.75 * occlusion, 0.25, 1.0)

    diffuse = np.clip(N @ LIGHT, 0.0, 1.0)
    specular = np.clip(N @ HALF, 0.0, 1.0) ** 48
    rim = np.clip(1.0 - N[..., 2], 0.0, 1.0) ** 3           # slightly lighter edge, from the sky
    base = colours[idx]
    lit = base * (0.10 + 0.95 * diffuse)[..., None] * ao[..., None]
    lit += (0.06 * rim * ao)[..., None]
    lit += (0.85 * specular * np.sqrt(ao))[..., None]

    rgba = np.zeros(X.shape + (4,))
    rgba[..., :3] = np.where(covered[..., None], lit, 0.0)
    rgba[..., 3] = covered
    # Box-filter the samples down to pixels (premultiplied).
    return rgba.reshape(h, ss, w, ss, 4).mean(axis=(1, 3))


def _blur(a, sigma):
    radius = int(math.ceil(3 * sigma))
    t = np.arange(-radius, radius + 1)
    kern = np.exp(-0.5 * (t / sigma) ** 2)
    kern /= kern.sum()
    padded = np.pad(a, radius)
    out = np.apply_along_axis(lambda m: np.convolve(m, kern, mode="valid"), 1, padded)
    return np.apply_along_axis(lambda m: np.convolve(m, kern, mode="valid"), 0, out)


def shadow_alpha(coverage):
    """A soft shadow for the given coverage, shifted down and to the right."""
    dx, dy = SHADOW_OFFSET
    shifted = np.zeros_like(coverage)
    ix, iy = int(dx), int(dy)
    shifted[iy:, ix:] = coverage[:coverage.shape[0] - iy, :coverage.shape[1] - ix]
    shadow = np.clip(_blur(shifted, SHADOW_BLUR), 0.0, 1.0) * SHADOW_ALPHA
    # Fade the shadow out towards the frame's border, so that no frame is cut off
    # with a visible edge where the sphere passes close to it.
    return shadow * _EDGE_FADE


def _edge_fade(width=6.0):
    t = np.arange(FRAME) + 0.5
    d = np.minimum(t, FRAME - t) - 0.5
    f = np.clip(d / width, 0.0, 1.0)
    f = f * f * (3 - 2 * f)
    fade = np.minimum(f[:, None], f[None, :])
    fade[fade < 1e-3] = 0.0
    return fade


_EDGE_FADE = _edge_fade()


def over(top, bottom):
    """Porter-Duff 'over' on premultiplied RGBA."""
    return top + bottom * (1.0 - top[..., 3:4])


def render_layer(spheres, ss):
    """Full-frame premultiplied linear RGBA of a list of spheres."""
    centres, radii, colours = spheres
    out = np.zeros((FRAME, FRAME, 4))
    # Only render the box around the spheres.
    lo = np.floor(np.min(centres[:, :2] - radii[:, None], axis=0)).astype(int) - 1
    hi = np.ceil(np.max(centres[:, :2] + radii[:, None], axis=0)).astype(int) + 1
    lo = np.clip(lo, 0, FRAME)
    hi = np.clip(hi, 0, FRAME)
    w, h = hi - lo
    out[lo[1]:hi[1], lo[0]:hi[0]] = render_spheres(centres, radii, colours, lo[0], lo[1], w, h, ss)
    return out


def compose(layer):
    """Adds the shadow under a premultiplied layer and converts the result to
    straight-alpha sRGB in [0, 1]."""
    shadow = np.zeros_like(layer)
    shadow[..., 3] = shadow_alpha(layer[..., 3])
    rgba = over(layer, shadow)
    alpha = rgba[..., 3]
    colour = np.where(alpha[..., None] > 0, rgba[..., :3] / np.maximum(alpha, 1e-9)[..., None], 0.0)
    colour = np.clip(colour, 0.0, 1.0)
    srgb = np.where(colour <= 0.0031308, 12.92 * colour, 1.055 * colour ** (1 / 2.4) - 0.055)
    out = np.concatenate([srgb, alpha[..., None]], axis=-1)
    out[alpha <= 0] = 0.0
    return out


def electron(frame):
    return (electron_centre(frame)[None, :], np.array([ELECTRON_RADIUS]), MAGENTA[None, :])


def strip(spinning, ss=4):
    """The 1280 x 2560 strip as uint16 RGBA."""
    image = np.zeros((ROWS * FRAME, COLUMNS * FRAME, 4), dtype=np.uint16)
    still = None if spinning else render_layer(nucleus(0.0), ss)
    for f in range(FRAMES):
        core = render_layer(nucleus(2 * math.pi * f / FRAMES), ss) if spinning else still
        layer = over(render_layer(electron(f), ss), core)
        frame = compose(layer)
        row, col = divmod(f, COLUMNS)
        image[row * FRAME:(row + 1) * FRAME, col * FRAME:(col + 1) * FRAME] = \
            np.round(frame * 65535.0).astype(np.uint16)
    return image
