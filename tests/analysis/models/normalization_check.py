#!/usr/bin/env python3
"""Feature normalisation by numpy, the peer of FeatureNormalization.

usage: normalization_check.py TYPE ROWS DIM TRAIN QUERY OUT [TARGET P]

TRAIN and QUERY hold ROWS x DIM float32 values; the statistics of TYPE are
learned on TRAIN and the mapping applied to QUERY; OUT receives the mapped
QUERY as float32.
"""
import sys

import numpy as np


def main():
    kind, rows, dim = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    train = np.fromfile(sys.argv[4], dtype=np.float32).astype(np.float64).reshape(rows, dim)
    x = np.fromfile(sys.argv[5], dtype=np.float32).astype(np.float64).reshape(rows, dim)
    lo, hi = train.min(axis=0), train.max(axis=0)
    span = hi - lo
    safe = np.where(span != 0, span, 1.0)
    if kind == 1:
        r = np.where(span != 0, 1.0 / safe, 0.0)
        y = 2 * x * r - 1
    elif kind == 2:
        y = np.clip(x, lo, hi)
    elif kind == 3:
        target, p = float(sys.argv[7]), float(sys.argv[8])
        norm = (np.abs(x) ** p).sum(axis=1, keepdims=True) ** (1 / p)
        y = x * target / norm
    elif kind in (4, 5):
        y = (x - lo) / safe
        if kind == 5:
            y = 1 / (1 + np.exp(-y))
    elif kind == 6:
        mean = train.mean(axis=0)
        dev = train.std(axis=0, ddof=1)
        y = (x - mean) / np.where(dev != 0, dev, 1.0)
    else:
        y = x
    y.astype(np.float32).tofile(sys.argv[6])


if __name__ == "__main__":
    main()
