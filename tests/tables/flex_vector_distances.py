#!/usr/bin/python3
"""Independent distances for the vector-table query tests.

Reads two binary vector tables with the struct module (the first record of
QUERY.bdb is the query; TARGET.bdb holds the tuples) and prints, per target
record, its id and the distance by METRIC over n = min(tuple length, query
length, LENGTH) values, computed with numpy in double precision:

  1  mean absolute difference        2  largest absolute difference
  3  sqrt of the sum of (t - q)^2 / w over the w >= 1/n, w = the query's
     values n .. 2n - 1 (all 1 when the query holds fewer than 2n values)
  4  sum of t ln(t / q)               7  (1 - cosine) / 2
  8  chi-square sum divided by n      other: root-mean-square difference
  -1 when n <= 0.

Usage: flex_vector_distances.py QUERY.bdb TARGET.bdb LENGTH METRIC
"""

import struct
import sys

import numpy as np

HEADER_SIZE = 56


def records(path):
    with open(path, "rb") as f:
        data = f.read()
    (count,) = struct.unpack_from("<i", data, 48)
    at = HEADER_SIZE
    out = []
    for _ in range(count):
        rid, n = struct.unpack_from("<ii", data, at)
        values = np.array(struct.unpack_from("<%df" % n, data, at + 8), dtype=np.float64)
        out.append((rid, values))
        at += 8 + 4 * n
    return out


def distance(q, t, length, metric):
    n = min(len(t), len(q), length)
    if n <= 0:
        return -1.0
    a, b = t[:n], q[:n]
    d = a - b
    if metric == 1:
        return float(np.mean(np.abs(d)))
    if metric == 2:
        return float(np.max(np.abs(d)))
    if metric == 3:
        w = q[n:2 * n] if len(q) >= 2 * n else np.ones(n)
        keep = w >= 1.0 / n
        return float(np.sqrt(np.sum(d[keep] ** 2 / w[keep])))
    if metric == 4:
        return float(np.sum(a * np.log(a / b)))
    if metric == 7:
        norms = np.sqrt(np.sum(a * a)) * np.sqrt(np.sum(b * b))
        dot = float(np.sum(a * b))
        cosine = dot / norms if norms > 0 else dot
        return (1.0 - cosine) / 2.0
    if metric == 8:
        s = a + b
        keep = s != 0
        return float(np.sum(d[keep] ** 2 / s[keep]) / n)
    return float(np.sqrt(np.mean(d * d)))


def main(argv):
    if len(argv) != 5:
        print("usage: flex_vector_distances.py QUERY.bdb TARGET.bdb LENGTH METRIC")
        return 2
    query = records(argv[1])[0][1]
    length, metric = int(argv[3]), int(argv[4])
    for rid, values in records(argv[2]):
        print("%d %.17g" % (rid, distance(query, values, length, metric)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
