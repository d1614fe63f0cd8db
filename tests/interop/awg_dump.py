#!/usr/bin/env python3
"""Reads a waveform-engine dump file with numpy.loadtxt and prints its shape and the columns
decoded back to samples (analog column c of row number r: (v - r) / 0.49)."""
import sys
import numpy as np

data = np.loadtxt(sys.argv[1], ndmin=2)
print("shape", data.shape[0], data.shape[1])
for c in range(1, data.shape[1]):
    values = (data[:, c] - (c - 1)) / 0.49
    print("col", c, " ".join("%.3f" % v for v in values))
