#!/usr/bin/python3
"""Independent luminance of RGB pixels, computed by numpy in single precision.

Usage: luminance_check.py INPUT OUTPUT
INPUT holds r, g, b bytes per pixel; OUTPUT receives one byte per pixel:
0.3 r + 0.6 g + 0.1 b summed left to right in float32, truncated and clamped to 0..255.
"""
import sys

import numpy as np


def main():
    src, dst = sys.argv[1], sys.argv[2]
    rgb = np.fromfile(src, dtype=np.uint8).reshape(-1, 3).astype(np.float32)
    w = [np.float32(0.3), np.float32(0.6), np.float32(0.1)]
    total = (w[0] * rgb[:, 0] + w[1] * rgb[:, 1]) + w[2] * rgb[:, 2]
    grey = np.clip(np.trunc(total), 0, 255).astype(np.uint8)
    grey.tofile(dst)


if __name__ == "__main__":
    main()
