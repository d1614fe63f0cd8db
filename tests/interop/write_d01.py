#!/usr/bin/python3
"""Writes an experiment's binary data file from its byte layout, independently of the C++ code.

usage: write_d01.py OUT FLOAT_FLAG RANK:D0xD1xD2xD3 [RANK:... ...]

Layout (little-endian): int32 stream count, int32 float flag (1 float32, 0 float64), one
24-byte record per stream (int32 rank, four int32 dims, int32 total), then the values of
each stream in order. Stream k, point i holds ((i % 97) * 0.125 - k * 1.5) + i * 1e-3,
computed in double precision and stored as float32 when the flag is 1.
"""
import sys

import numpy as np


def values(k, total):
    i = np.arange(total, dtype=np.float64)
    return ((np.mod(i, 97.0) * 0.125) - k * 1.5) + i * 1e-3


def main():
    out, flag = sys.argv[1], int(sys.argv[2])
    shapes = []
    for spec in sys.argv[3:]:
        rank, dims = spec.split(":")
        d = [int(x) for x in dims.split("x")]
        d += [1] * (4 - len(d))
        total = int(np.prod(d[: int(rank)])) if int(rank) > 0 else 1
        shapes.append((int(rank), d, total))
    parts = [np.array([len(shapes), flag], dtype="<i4").tobytes()]
    for rank, d, total in shapes:
        parts.append(np.array([rank] + d + [total], dtype="<i4").tobytes())
    for k, (_, _, total) in enumerate(shapes):
        parts.append(values(k, total).astype("<f4" if flag == 1 else "<f8").tobytes())
    with open(out, "wb") as f:
        f.write(b"".join(parts))


if __name__ == "__main__":
    main()
