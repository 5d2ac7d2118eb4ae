#!/usr/bin/env python3
"""Times libsvm's prediction or training (python3-libsvm, libsvm 3.24) for svm_bench.

usage: svm_libsvm_peer.py MODEL VECTORS COUNT DIM
       svm_libsvm_peer.py --train DATA COUNT DIM

--train: DATA holds COUNT x DIM float64 values and then COUNT float64
labels; C-SVC with the radial kernel (gamma 1/DIM, C 1, eps 0.001, cache
100 MB, shrinking) is trained and only the svm_train call is timed. libsvm
prints its own "#iter" and "nSV" lines; the last line is the seconds.

VECTORS holds COUNT x DIM float64 values. libsvm loads the model text, the
vectors are turned into libsvm's node arrays a block at a time, and only the
svm_predict_values calls are timed (processor time, as the machine may be
shared), so that text parsing and the Python side are not what is compared.
Feature i of a vector is libsvm index i, as in the model text. Prints the
seconds of prediction and the sum of the decision values (for the caller
to compare with its own).
"""
import sys
import time

import numpy as np
import svm
import svmutil


def train():
    data_path = sys.argv[2]
    count, dim = int(sys.argv[3]), int(sys.argv[4])
    raw = np.fromfile(data_path, dtype=np.float64)
    x = raw[:count * dim].reshape(count, dim)
    y = raw[count * dim:count * dim + count]
    rows = [dict((k, v) for k, v in enumerate(row.tolist()) if v != 0) for row in x]
    prob = svm.svm_problem(y.tolist(), rows)
    param = svm.svm_parameter(f"-s 0 -t 2 -g {1.0 / dim!r} -c 1 -e 0.001 -m 100 -h 1")
    sys.stdout.flush()
    begin = time.process_time()
    model = svm.libsvm.svm_train(prob, param)
    seconds = time.process_time() - begin
    sys.stdout.flush()
    print(f"{seconds:.6f}", flush=True)
    del model


def main():
    if sys.argv[1] == "--train":
        train()
        return
    model_path, data_path = sys.argv[1], sys.argv[2]
    count, dim = int(sys.argv[3]), int(sys.argv[4])
    model = svmutil.svm_load_model(model_path)
    data = np.memmap(data_path, dtype=np.float64, mode="r", shape=(count, dim))
    dec = (svm.c_double * 1)()
    seconds = 0.0
    total = 0.0
    block = 200
    for start in range(0, count, block):
        nodes = [svm.gen_svm_nodearray(dict(enumerate(row.tolist())))[0] for row in data[start:start + block]]
        begin = time.process_time()
        for x in nodes:
            svm.libsvm.svm_predict_values(model, x, dec)
            total += dec[0]
        seconds += time.process_time() - begin
    print(f"{seconds:.6f} {total:.17g}")


if __name__ == "__main__":
    main()
