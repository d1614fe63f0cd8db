#!/usr/bin/env python3
"""Write data updates (the 96-byte transfer record and a plot-trace stream) from the byte layout
alone, so that the windows' reader is checked against a writer that is not ours.

Usage: write_plottrace.py gauss OUT ID N CENTER SIGMA DX
  one update for request ID: N points x = i * DX, y = exp(-(x - CENTER)^2 / (2 SIGMA^2)),
  doubles, x as start and step (flag 0x10), x unit "G" and y unit "V" (flags 0x20, 0x40).

Layout: record int32 LE request id, sequence number, kind, then zeros to 96 bytes; uint32 0,
uint32 flags, int64 N; N doubles y; with 0x10 two doubles x start and step; texts as the
decimal length, then the bytes.
"""
import struct
import sys

import numpy as np


def update(request_id, x0, dx, y, x_unit, y_unit, kind=1, sequence=0):
    flags = 0x10 | 0x20 | 0x40
    out = struct.pack('<iii', request_id, sequence, kind) + bytes(96 - 12)
    out += struct.pack('<IIq', 0, flags, len(y))
    out += np.asarray(y, dtype='<f8').tobytes()
    out += struct.pack('<dd', x0, dx)
    for text in (x_unit, y_unit):
        b = text.encode()
        out += str(len(b)).encode() + b
    return out


def main():
    if sys.argv[1] == 'gauss':
        path, rid, n, centre, sigma, dx = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), *map(float, sys.argv[5:8])
        x = np.arange(n) * dx
        y = np.exp(-((x - centre) ** 2) / (2 * sigma * sigma))
        with open(path, 'wb') as f:
            f.write(update(rid, 0.0, dx, y, 'G', 'V'))


if __name__ == '__main__':
    main()
