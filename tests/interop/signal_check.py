#!/usr/bin/python3
"""Checks of the signal routines against numpy and SciPy.

  signal_check.py fft FILE...   each FILE holds N little-endian doubles six times: real and
                                imaginary input, our forward transform, our inverse of the input;
                                prints "N forward_error inverse_error" (max error / max magnitude)
  signal_check.py savgol        prints "window deriv c(-m) ... c(m)" for windows 5 .. 15, order 2
"""
import sys

import numpy as np


def fft(paths):
    for path in paths:
        data = np.fromfile(path, dtype="<f8")
        n = data.size // 6
        re_in, im_in, re_f, im_f, re_i, im_i = data.reshape(6, n)
        x = re_in + 1j * im_in
        want_f = np.fft.fft(x)
        want_i = np.fft.ifft(x)
        err_f = np.max(np.abs((re_f + 1j * im_f) - want_f)) / np.max(np.abs(want_f))
        err_i = np.max(np.abs((re_i + 1j * im_i) - want_i)) / np.max(np.abs(want_i))
        print(n, repr(float(err_f)), repr(float(err_i)))


def savgol():
    from scipy.signal import savgol_coeffs

    for window in range(5, 16, 2):
        for deriv in (0, 1):
            c = savgol_coeffs(window, 2, deriv=deriv, use="dot")
            print(window, deriv, " ".join(repr(float(v)) for v in c))


if __name__ == "__main__":
    if sys.argv[1] == "fft":
        fft(sys.argv[2:])
    else:
        savgol()
