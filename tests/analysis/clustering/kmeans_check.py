#!/usr/bin/env python3
"""k-means by numpy from given initial centres, the peer of KMeansClustering.

usage: kmeans_check.py N K DIM MAX_ITER VECTORS CENTRES OUT

VECTORS (N x DIM) and CENTRES (K x DIM) hold float32 values. Distance: the
mean absolute difference; a pass assigns every vector to its nearest centre
(first of equal ones), stops when no assignment changed, else moves every
centre to the mean of its members (an empty one to 0), at most MAX_ITER
updates. OUT receives N int32 ids, N float32 squashed distances d / (d + 1)
and K x DIM float32 centres.
"""
import sys

import numpy as np


def main():
    n, k, dim, max_iter = (int(a) for a in sys.argv[1:5])
    x = np.fromfile(sys.argv[5], dtype=np.float32).astype(np.float64).reshape(n, dim)
    c = np.fromfile(sys.argv[6], dtype=np.float32).astype(np.float64).reshape(k, dim)
    prev = None
    prev_d = None
    updates = 0
    while True:
        dist = np.abs(x[:, None, :] - c[None, :, :]).mean(axis=2)
        ids = dist.argmin(axis=1)
        d = dist[np.arange(n), ids]
        if prev is not None and np.array_equal(ids, prev):
            break
        prev, prev_d = ids, d
        counts = np.bincount(ids, minlength=k)
        sums = np.zeros((k, dim))
        np.add.at(sums, ids, x)
        c = np.where(counts[:, None] > 0, sums / np.maximum(counts, 1)[:, None], 0.0)
        updates += 1
        if max_iter == 0 or updates >= max_iter:
            break
    with open(sys.argv[7], "wb") as f:
        f.write(prev.astype(np.int32).tobytes())
        f.write((prev_d / (prev_d + 1)).astype(np.float32).tobytes())
        f.write(c.astype(np.float32).tobytes())


if __name__ == "__main__":
    main()
