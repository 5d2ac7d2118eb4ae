#!/usr/bin/env python3
"""Times libsvm's prediction (python3-libsvm, libsvm 3.24) for svm_bench.

usage: svm_libsvm_peer.py MODEL VECTORS COUNT DIM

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


def main():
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
