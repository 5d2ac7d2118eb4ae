#!/usr/bin/python3
"""Average precision of one cross-validation fold, computed again from the
ranking that orlix-train-concepts wrote: an "AP <value>" line, then one
"id signed-score relevant" line per test picture. Prints both values; exit
status 0 when they agree to 1e-4, 1 when they differ."""
import sys

import numpy as np


def main(path):
    with open(path) as f:
        lines = [line.split() for line in f if line.strip()]
    ours = float(lines[0][1])
    rows = np.array([[float(v) for v in line] for line in lines[1:]])
    # Best score first; the mean of the precision at each relevant picture.
    order = np.argsort(-rows[:, 1], kind="stable")
    hits = rows[order, 2] > 0
    precision = np.cumsum(hits) / np.arange(1, len(hits) + 1)
    ap = precision[hits].sum() / hits.sum()
    print(f"{path}: evaluator AP {ours:.6f}, numpy AP {ap:.6f}")
    return 0 if abs(ap - ours) < 1e-4 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
