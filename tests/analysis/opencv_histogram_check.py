#!/usr/bin/python3
"""Independent bin counts for the histogram tests, computed by OpenCV's calcHist.

Usage: opencv_histogram_check.py INPUT WIDTH HEIGHT BINS OUTPUT
INPUT holds WIDTH x HEIGHT bytes, row by row (a picture of colour numbers or
grey levels). OUTPUT receives BINS lines, the count of samples equal to each
bin number 0 .. BINS-1. Nothing here shares code with the C++ side.
"""
import sys

import cv2
import numpy as np


def main():
    src, width, height, bins, dst = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    picture = np.fromfile(src, dtype=np.uint8).reshape(height, width)
    counts = cv2.calcHist([picture], [0], None, [bins], [0, bins])
    with open(dst, "w", encoding="ascii") as f:
        for c in counts.ravel():
            f.write("%d\n" % int(c))


if __name__ == "__main__":
    main()
