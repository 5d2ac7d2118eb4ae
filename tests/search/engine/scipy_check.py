#!/usr/bin/python3
"""Computes reference statistics with SciPy for the association score tests.

Each input line is one case; each output line is the answer to it:
  g2 A NX NY N        the signed G-test statistic (log-likelihood chi-square
                      without continuity correction) of the 2 x 2 table
                      (A, NX - A; NY - A, N - NX - NY + A); the sign is that
                      of A*D - B*C
  t X1,X2,... Y1,...  Welch's t statistic of the two samples

usage: scipy_check.py INPUT OUTPUT
"""
import sys

from scipy.stats import chi2_contingency, ttest_ind


def g2(a, nx, ny, n):
    table = [[a, nx - a], [ny - a, n - nx - ny + a]]
    statistic = chi2_contingency(table, correction=False, lambda_="log-likelihood")[0]
    cross = table[0][0] * table[1][1] - table[0][1] * table[1][0]
    return -statistic if cross < 0 else statistic


def welch(first, second):
    return ttest_ind(first, second, equal_var=False).statistic


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="ascii") as cases, open(sys.argv[2], "w", encoding="ascii") as out:
        for line in cases:
            fields = line.split()
            if not fields:
                continue
            if fields[0] == "g2":
                value = g2(*(float(f) for f in fields[1:5]))
            elif fields[0] == "t":
                value = welch([float(v) for v in fields[1].split(",")], [float(v) for v in fields[2].split(",")])
            else:
                sys.exit("unknown case: " + line)
            out.write(repr(float(value)) + "\n")


if __name__ == "__main__":
    main()
