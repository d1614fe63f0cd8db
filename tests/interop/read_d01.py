#!/usr/bin/python3
"""Reads a ".d01" binary data file with numpy, from its documented layout alone.

usage: read_d01.py FILE

Layout (little-endian): int32 N, int32 float flag (1 float32 values, 0 float64), N shape records
of six uint32 (rank, dims[4] with 1 where unused, total), then each stream's total values.
Prints "streams N float F", per stream "shape rank d0 d1 d2 d3 total" and "values v0 v1 ...".
Exits with status 1 when the file's length is not what its records announce.
"""
import sys

import numpy as np


def main(path):
    raw = open(path, "rb").read()
    n, flag = np.frombuffer(raw, "<i4", 2)
    shapes = np.frombuffer(raw, "<u4", 6 * n, 8).reshape(n, 6) if n else np.zeros((0, 6), "<u4")
    dtype = np.dtype("<f4" if flag == 1 else "<f8")
    expected = 8 + 24 * n + int(shapes[:, 5].sum()) * dtype.itemsize
    if len(raw) != expected:
        print("length %d, records announce %d" % (len(raw), expected), file=sys.stderr)
        sys.exit(1)
    print("streams %d float %d" % (n, flag))
    at = 8 + 24 * n
    for rec in shapes:
        rank, d0, d1, d2, d3, total = (int(x) for x in rec)
        used = [d0, d1, d2, d3][:rank]
        if int(np.prod(used)) != total:
            print("shape %s does not give %d points" % (used, total), file=sys.stderr)
            sys.exit(1)
        values = np.frombuffer(raw, dtype, total, at)
        at += total * dtype.itemsize
        print("shape %d %d %d %d %d %d" % (rank, d0, d1, d2, d3, total))
        print("values " + " ".join(repr(float(v)) for v in values))


if __name__ == "__main__":
    main(sys.argv[1])
