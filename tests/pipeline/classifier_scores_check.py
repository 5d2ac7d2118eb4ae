#!/usr/bin/env python3
"""Scores of a two-class SVM classifier on feature rows, by libsvm.

usage: classifier_scores_check.py MODEL TRAIN ROWS TH POS NEG OUT

MODEL is the libsvm model text (svm-train's output), TRAIN the training
vectors (one a line, blank-separated) whose per-dimension minimum and
maximum map every value to (x - min) / (max - min), ROWS the rows to score
("id v0 v1 ..."). A row's score is its decision value by libsvm 3.24
(python3-libsvm; dimension i is node index i) less TH, multiplied by POS
when positive and by NEG otherwise. OUT receives "id score" a line.
"""
import sys

import numpy as np
import svm
import svmutil


def main():
    model_path, train_path, rows_path, th, pos, neg, out_path = sys.argv[1:8]
    th, pos, neg = float(th), float(pos), float(neg)
    train = np.loadtxt(train_path, ndmin=2)
    low, high = train.min(axis=0), train.max(axis=0)
    span = np.where(high - low != 0, high - low, 1.0)
    rows = np.loadtxt(rows_path, ndmin=2)
    model = svmutil.svm_load_model(model_path)
    with open(out_path, "w") as out:
        for row in rows:
            x = (row[1:] - low) / span
            nodes, _ = svm.gen_svm_nodearray({i: float(v) for i, v in enumerate(x)})
            dec = (svm.c_double * 1)()
            svm.libsvm.svm_predict_values(model, nodes, dec)
            s = dec[0] - th
            out.write("%d %r\n" % (int(row[0]), s * pos if s > 0 else s * neg))


if __name__ == "__main__":
    main()
