#!/usr/bin/python3
"""Independent one-level decompositions of a float image, computed by numpy.

Usage: numpy_filter_check.py INPUT WIDTH HEIGHT SEGMENTS OUTPUT
INPUT holds WIDTH x HEIGHT float32 samples, row-major. OUTPUT receives, as
float32, eight bands one after another:
  1-4: one wavelet level with the 12-tap Johnston low-pass h and its mirror
       g[j] = (-1)^j h[j]: columns split first (factor 2, SEGMENTS segments,
       phase 1), then rows; bands LL, LH (rows low of columns high), HL, HH,
       each (WIDTH - WIDTH//2) x (HEIGHT - HEIGHT//2).
  5-8: one Haar level: (TL+TR+BL+BR)/4, (TL-TR+BL-BR)/4, (TL+TR-BL-BR)/4,
       (TL-TR-BL+BR)/4 of every 2 x 2 block.
Each segment of n = L // SEGMENTS samples is extended periodically on its own;
output k of segment s is sum_j taps[j] * seg[(2k + phase - ceil(T/2) + j) mod n]
written at s * (n // 2); positions no segment reaches stay 0.
"""
import math
import sys

import numpy as np

HALF = [-0.0038096990, 0.0188565906, -0.0027103261, -0.0846959427, 0.0884699225, 0.4843893945]
LOW = np.array(HALF + HALF[::-1], dtype=np.float64)
HIGH = LOW * np.array([(-1) ** j for j in range(len(LOW))], dtype=np.float64)


def split_last_axis(x, segments, phase=1):
    """Two-band split along the last axis of a 2-D array."""
    length = x.shape[-1]
    out_len = length - length // 2
    n = length // segments
    m = n // 2
    taps = len(LOW)
    low = np.zeros(x.shape[:-1] + (out_len,))
    high = np.zeros_like(low)
    k = np.arange(m)[:, None]
    j = np.arange(taps)[None, :]
    for s in range(segments):
        seg = x[..., s * n:(s + 1) * n]
        idx = (2 * k + phase - math.ceil(taps / 2) + j) % n
        windows = seg[..., idx]  # rows x m x taps
        low[..., s * m:(s + 1) * m] = windows @ LOW
        high[..., s * m:(s + 1) * m] = windows @ HIGH
    return low, high


def main():
    src, width, height, segments, dst = sys.argv[1:6]
    width, height, segments = int(width), int(height), int(segments)
    image = np.fromfile(src, dtype=np.float32).astype(np.float64).reshape(height, width)

    col_low, col_high = split_last_axis(image.T, segments)
    col_low, col_high = col_low.T, col_high.T
    ll, hl = split_last_axis(col_low, segments)
    lh, hh = split_last_axis(col_high, segments)

    tl = image[0::2, 0::2]
    tr = image[0::2, 1::2]
    bl = image[1::2, 0::2]
    br = image[1::2, 1::2]
    haar = [(tl + tr + bl + br) / 4, (tl - tr + bl - br) / 4, (tl + tr - bl - br) / 4,
            (tl - tr - bl + br) / 4]

    bands = [ll, lh, hl, hh] + haar
    np.concatenate([b.astype(np.float32).ravel() for b in bands]).tofile(dst)


if __name__ == "__main__":
    main()
