#!/usr/bin/env python3
"""The scope's processing recomputed with numpy from its formulas.

Usage: scope_check.py FILE...
Each FILE holds little-endian doubles: stage, channels, zero-fill factor, phase (rad), window
(0 rectangular, 1 Hamming), tail choice (0 all, 1 5 %, 2 10 %, 3 15 %, 4 none), axis unit
(0 Hz, 1 G, 2 T), apodization width, first point, n; then the inputs x, channel 1, channel 2
(n each) and the outputs x, y0, y1 (n each; y1 zeros with one channel).
Prints per file: the largest error of x, y0 and y1 relative to the largest magnitude wanted.
"""
import sys

import numpy as np


def expected(stage, channels, z, phase, window, tail, unit, width, first, x, a, b):
    n = len(x)
    first = min(max(int(first), 0), n - 1)
    length = max(0, min(int(np.trunc(n * width)), n - first))
    p = 1 << (n.bit_length() - 1)
    L = 2 * p * int(z)
    re = np.zeros(L)
    im = np.zeros(L)
    re[:length] = a[first:first + length]
    if channels == 2:
        im[:length] = b[first:first + length]
    if length > 0:
        if tail != 4:
            q = [1.0, 0.05, 0.10, 0.15][int(tail)]
            m = int(np.trunc(max(1.0, length * q)))
            lo = 0 if tail == 0 else length - m
            mr, mi = re[lo:length].sum() / m, im[lo:length].sum() / m
            re[:length] -= mr
            im[:length] -= mi
        if abs(phase) > 0.01:
            c, s = np.cos(phase), np.sin(phase)
            r0, i0 = re[:length].copy(), im[:length].copy()
            re[:length] = r0 * c + i0 * s
            im[:length] = -r0 * s + i0 * c
        if window == 1:
            i = np.arange(length)
            w = 0.53836 - 0.46164 * np.cos(2 * np.pi * (i + length) / (2 * length - 1))
            re[:length] *= w
            im[:length] *= w
    if stage == 1:
        return x, re[:n], (im[:n] if channels == 2 else np.zeros(n))
    spec = np.fft.fft(re + 1j * im)
    h = n // 2
    y0, y1 = np.zeros(n), np.zeros(n)
    i = np.arange(h)
    if channels == 2:
        y0[h + i], y0[h - 1 - i] = spec.real[i], spec.real[L - 1 - i]
        y1[h + i], y1[h - 1 - i] = spec.imag[i], spec.imag[L - 1 - i]
    else:
        y0[h + i], y0[h - 1 - i] = np.abs(spec[i]), np.abs(spec[L - 1 - i])
    step = 1.0 / (x[1] - x[0]) / L
    step /= [1.0, 2.802e6, 2.802e10][int(unit)]
    return (np.arange(n) - h) * step, y0, y1


def rel(got, want):
    scale = np.max(np.abs(want))
    return float(np.max(np.abs(got - want)) / scale) if scale > 0 else float(np.max(np.abs(got)))


for path in sys.argv[1:]:
    d = np.fromfile(path, dtype='<f8')
    head, n = d[:10], int(d[9])
    x, a, b, gx, g0, g1 = d[10:].reshape(6, n)
    wx, w0, w1 = expected(*head[:9], x, a, b)
    print(rel(gx, wx), rel(g0, w0), rel(g1, w1))
