#!/usr/bin/python3
"""Reads an ASCII ".dat" export with numpy.loadtxt.

usage: read_ascii.py FILE SKIPROWS

Prints "shape ROWS COLUMNS", then one line "row v0 v1 ..." per row (exact repr of each value).
"""
import sys

import numpy as np


def main(path, skip):
    a = np.loadtxt(path, skiprows=skip, ndmin=2)
    print("shape %d %d" % a.shape)
    for row in a:
        print("row " + " ".join(repr(float(v)) for v in row))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
