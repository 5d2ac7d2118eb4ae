#!/usr/bin/python3
"""Independent colour conversions for the colour-space tests, computed by OpenCV.

Usage: opencv_colour_check.py INPUT OUTPUT
INPUT holds one colour per line as three bytes "r g b". OUTPUT receives one line per
colour with twelve numbers, from OpenCV's single-precision conversions of r/255, g/255, b/255:
  hue(degrees) saturation value  L a b  L u v  Y Cr Cb
Lab and Luv use the linear-RGB codes (no sRGB gamma), which is the colour model
the library converts with. Nothing here shares code with the C++ side.
"""
import sys

import cv2
import numpy as np


def main():
    src, dst = sys.argv[1], sys.argv[2]
    colours = []
    with open(src, encoding="ascii") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3:
                colours.append([int(p) for p in parts])
    rgb = np.array([colours], dtype=np.float32) / np.float32(255.0)
    hsv = cv2.cvtColor(rgb, cv2.COLOR_RGB2HSV)[0]
    lab = cv2.cvtColor(rgb, cv2.COLOR_LRGB2Lab)[0]
    luv = cv2.cvtColor(rgb, cv2.COLOR_LRGB2Luv)[0]
    ycc = cv2.cvtColor(rgb, cv2.COLOR_RGB2YCrCb)[0]
    with open(dst, "w", encoding="ascii") as out:
        for i in range(len(colours)):
            row = list(hsv[i]) + list(lab[i]) + list(luv[i]) + list(ycc[i])
            out.write(" ".join("%.7f" % float(v) for v in row) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
