"""Anti-aliased polygon filling (non-zero winding rule) with numpy."""

import numpy as np


def fill_polygons(polygons, width, height, ss=4):
    """Coverage in [0, 1] of closed polygons (lists of (x, y) pixel coordinates,
    y down, pixel centres at +0.5) on a width x height grid, ss x ss samples a pixel."""
    W, H = width * ss, height * ss
    acc = np.zeros((H, W + 1), dtype=np.int32)
    for poly in polygons:
        p = np.asarray(poly, dtype=np.float64) * ss
        q = np.roll(p, -1, axis=0)
        x0, y0, x1, y1 = p[:, 0], p[:, 1], q[:, 0], q[:, 1]
        keep = y0 != y1
        x0, y0, x1, y1 = x0[keep], y0[keep], x1[keep], y1[keep]
        direction = np.where(y1 > y0, 1, -1)
        ylo, yhi = np.minimum(y0, y1), np.maximum(y0, y1)
        # Sample row r has its centre at r + 0.5; an edge covers rows whose centre
        # lies in [ylo, yhi).
        rlo = np.clip(np.ceil(ylo - 0.5), 0, H).astype(np.int64)
        rhi = np.clip(np.ceil(yhi - 0.5), 0, H).astype(np.int64)
        counts = np.maximum(rhi - rlo, 0)
        total = int(counts.sum())
        if total == 0:
            continue
        edge = np.repeat(np.arange(len(counts)), counts)
        start = np.repeat(np.cumsum(counts) - counts, counts)
        rows = rlo[edge] + (np.arange(total) - start)
        yc = rows + 0.5
        t = (yc - y0[edge]) / (y1[edge] - y0[edge])
        xc = x0[edge] + t * (x1[edge] - x0[edge])
        # Samples at column c (centre c + 0.5) to the right of the crossing count it.
        cols = np.clip(np.ceil(xc - 0.5), 0, W).astype(np.int64)
        np.add.at(acc, (rows, cols), direction[edge])
    inside = np.cumsum(acc[:, :W], axis=1) != 0
    return inside.reshape(height, ss, width, ss).mean(axis=(1, 3))
