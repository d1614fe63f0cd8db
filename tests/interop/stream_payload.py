#!/usr/bin/env python3
"""Check a stream's data-file payload with numpy, from the layout alone.

usage: stream_payload.py FILE DTYPE NX NY SCANS
The payload is NX*NY little-endian values (DTYPE f4 or f8) in flat point order: point (i, j)
of a stream with NX points along its first dimension is value i + NX*j. The test stream holds
(i + 1) * (j + 1) * SCANS accumulated over SCANS scans, written normalised, so every value
must be (i + 1) * (j + 1).
"""
import sys

import numpy as np

path, dtype, nx, ny, scans = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
data = np.fromfile(path, dtype='<' + dtype)
assert data.size == nx * ny, f'{data.size} values, expected {nx * ny}'
grid = data.reshape(ny, nx)  # row j holds the line along the first dimension
i = np.arange(1, nx + 1)[np.newaxis, :]
j = np.arange(1, ny + 1)[:, np.newaxis]
assert np.array_equal(grid, (i * j).astype(grid.dtype)), 'values differ'
print('ok', dtype, nx, ny, scans)
