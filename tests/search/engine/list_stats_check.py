#!/usr/bin/python3
"""Reference answers from NumPy and SciPy for the list operation tests.

Each input line is one case, each output line its answer (values separated
by blanks):
  rank V1 V2 ...        competition ranks, 1 for the largest value
                        (scipy.stats.rankdata of -V, method "min")
  standardize V1 V2 ... (V - mean) / sd, sd with n - 1 in the denominator
  centre V1 V2 ...      the piecewise-linear map of V onto 0..1 that sends the
                        smallest value to 0, the mean to 0.5, the largest to 1

usage: list_stats_check.py INPUT OUTPUT
"""
import sys

import numpy as np
from scipy.stats import rankdata


def centre(values):
    mean, low, high = values.mean(), values.min(), values.max()
    return np.interp(values, [low, mean, high], [0.0, 0.5, 1.0])


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="ascii") as cases, open(sys.argv[2], "w", encoding="ascii") as out:
        for line in cases:
            fields = line.split()
            if not fields:
                continue
            values = np.array([float(v) for v in fields[1:]], dtype=np.float64)
            if fields[0] == "rank":
                answer = rankdata(-values, method="min")
            elif fields[0] == "standardize":
                answer = (values - values.mean()) / values.std(ddof=1)
            elif fields[0] == "centre":
                answer = centre(values)
            else:
                sys.exit("unknown case: " + fields[0])
            out.write(" ".join("%.9g" % v for v in answer) + "\n")


if __name__ == "__main__":
    main()
