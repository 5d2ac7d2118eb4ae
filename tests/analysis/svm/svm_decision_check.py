#!/usr/bin/env python3
"""Decision values of an SVM model text on a set of vectors, by a peer.

usage: svm_decision_check.py libsvm|labels|numpy MODEL DATA OUT

DATA holds one vector a line as "index:value" words (0-based indices).
OUT receives, a line per vector, the pairwise decision values.
  libsvm: libsvm 3.24 (python3-libsvm) loads MODEL and predicts.
  labels: as libsvm, but each line holds the predicted label instead.
  numpy:  the model text is parsed here and the chi-square radial kernel
          exp(-gamma * sum((x-y)^2/(x+y)) over x+y != 0) is evaluated with
          numpy in double precision (libsvm would read kernel type 3 as tanh).
"""
import sys

import numpy as np


def read_data(path):
    rows = []
    with open(path) as f:
        for line in f:
            row = {}
            for word in line.split():
                i, v = word.split(":")
                row[int(i)] = float(v)
            rows.append(row)
    return rows


def dense(row, width):
    v = np.zeros(width)
    for i, x in row.items():
        v[i] = x
    return v


def with_libsvm(model_path, rows, labels=False):
    import svm
    import svmutil
    model = svmutil.svm_load_model(model_path)
    if model is None:
        sys.exit("libsvm cannot load " + model_path)
    pairs = model.get_nr_class() * (model.get_nr_class() - 1) // 2
    if model.get_svm_type() in (svm.ONE_CLASS, svm.EPSILON_SVR, svm.NU_SVR):
        pairs = 1
    kernel = model.param.kernel_type == svm.PRECOMPUTED
    out = []
    for row in rows:
        nodes, _ = svm.gen_svm_nodearray(row, isKernel=kernel)
        dec = (svm.c_double * pairs)()
        label = svm.libsvm.svm_predict_values(model, nodes, dec)
        out.append([label] if labels else dec[:pairs])
    return out


def with_numpy(model_path, rows):
    header = {}
    svs = []
    with open(model_path) as f:
        lines = f.read().split("\n")
    k = 0
    while lines[k] != "SV":
        words = lines[k].split()
        header[words[0]] = words[1:]
        k += 1
    nr_class = int(header["nr_class"][0])
    gamma = float(header["gamma"][0])
    rho = [float(x) for x in header["rho"]]
    nr_sv = [int(x) for x in header["nr_sv"]]
    coefs = []
    for line in lines[k + 1:k + 1 + int(header["total_sv"][0])]:
        words = line.split()
        coefs.append([float(w) for w in words[:nr_class - 1]])
        svs.append({int(w.split(":")[0]): float(w.split(":")[1]) for w in words[nr_class - 1:]})
    width = 1 + max([max(r.keys(), default=0) for r in svs + rows] + [0])
    sv = np.array([dense(r, width) for r in svs])
    coef = np.array(coefs).T
    start = np.concatenate([[0], np.cumsum(nr_sv)])
    out = []
    for row in rows:
        x = dense(row, width)
        num = (sv - x) ** 2
        den = sv + x
        terms = np.divide(num, den, out=np.zeros_like(num), where=den != 0)
        kv = np.exp(-gamma * terms.sum(axis=1))
        dec = []
        p = 0
        for i in range(nr_class):
            for j in range(i + 1, nr_class):
                s = np.dot(coef[j - 1][start[i]:start[i + 1]], kv[start[i]:start[i + 1]])
                s += np.dot(coef[i][start[j]:start[j + 1]], kv[start[j]:start[j + 1]])
                dec.append(s - rho[p])
                p += 1
        out.append(dec)
    return out


def main():
    mode, model_path, data_path, out_path = sys.argv[1:5]
    rows = read_data(data_path)
    if mode == "numpy":
        values = with_numpy(model_path, rows)
    else:
        values = with_libsvm(model_path, rows, labels=mode == "labels")
    with open(out_path, "w") as f:
        for dec in values:
            f.write(" ".join(repr(float(v)) for v in dec) + "\n")


if __name__ == "__main__":
    main()
