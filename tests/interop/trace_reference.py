#!/usr/bin/python3
"""Reference table for trace processing, computed with numpy from the processing formulas.

  trace_reference.py OUT   writes the table to OUT

Each numeric case is

  CASE name path kind n pos width b1pos b1width b2pos b2width option xstep
  IN v0 v1 ...
  OUT v0 v1 ...          the trace after processing (in place)
  XSTEP x                the description's step afterwards
  END

path is "d" (double samples) or "i" (int32 samples, results truncated toward zero, saturated to
the int32 range, NaN 0). Sums run in index order so the double path can be compared closely.

Each scope case delivers traces to a selected scope trace and lists what it holds afterwards:

  SCOPE name path accumulations traces points
  TRACE subcount v0 v1 ...
  EXPECT state count [v0 v1 ...]   the buffer is listed when the average is ready (state 2);
                                   the test then sets the trace collecting again
  ...
  END
"""
import math
import sys

import numpy as np

INT_MAX = 2147483647
INT_MIN = -2147483648


def to_int32(x):
    x = float(x)
    if math.isnan(x):
        return 0
    if x >= 2147483647.0:
        return INT_MAX
    if x <= -2147483648.0:
        return INT_MIN
    return int(x)  # toward zero


def store(path, x):
    return to_int32(x) if path == "i" else float(x)


def cut(first, width, n):
    start = min(max(first, 0), n)
    end = min(max(first + width, start), n)
    return start, end


def largest_power_of_two(n):
    p = 1
    while p * 2 <= n:
        p *= 2
    return p if n >= 1 else 0


def process(path, kind, v, pos, width, b1p, b1w, b2p, b2w, option, xstep):
    v = list(v)
    n = len(v)
    if n <= 0:
        return v, xstep
    integrating = (kind & 0x1000) != 0
    start, end = 0, n
    if integrating and n >= 2:
        first = min(pos, n - 1)
        start, end = cut(first, pos + width - first, n)

    if path == "i" or n >= 2:
        parts = []
        if b1p >= 0:
            parts.append(cut(b1p, b1w, n))
        if b2p >= 0:
            parts.append(cut(b2p, b2w, n))
        samples = sum(e - s for s, e in parts)
        if option == 0 and samples > 0:
            sy = 0.0
            for s, e in parts:
                for i in range(s, e):
                    sy += float(v[i])
            mean = sy / samples
            for i in range(start, end):
                v[i] = store(path, float(v[i]) - mean)
        elif option == 1 and samples > 1:
            sx = sy = sxx = sxy = 0.0
            for s, e in parts:
                for i in range(s, e):
                    sx += i
                    sy += float(v[i])
                    sxx += float(i * i)
                    sxy += float(i * v[i]) if path == "i" else float(i) * v[i]
            N = float(samples)
            slope = (sxy - sx * sy / N) / (sxx - sx * sx / N)
            intercept = (sy - slope * sx) / N
            for i in range(start, end):
                v[i] = store(path, float(v[i]) - (i * slope + intercept))

    if integrating and n != 1:
        w = end - start
        if w > 0:
            window = v[start:end]
            if kind == 4097:
                if path == "i":
                    v[0] = to_int32(float(sum(window)) / w)
                else:
                    s = 0.0
                    for x in window:
                        s += x
                    v[0] = s / w
            elif kind == 4098:
                if path == "i":
                    lo = min([INT_MAX] + window)
                    hi = max([-INT_MAX] + window)
                    v[0] = to_int32(float(hi - lo))
                else:
                    v[0] = max(window) - min(window)
            elif kind == 4099:
                s = 0.0
                for x in window:
                    s += float(x) * float(x)
                q = s / w / xstep
                v[0] = store(path, math.sqrt(q) if q >= 0 else math.nan)
    elif kind == 1:
        m = 2 * largest_power_of_two(n)
        padded = np.zeros(m)
        padded[:n] = np.asarray(v, dtype=np.float64)
        spectrum = np.fft.fft(padded)  # unscaled forward transform, bins past m/2 mirrored
        mag = np.sqrt(spectrum.real[:n] ** 2 + spectrum.imag[:n] ** 2)
        xstep = 1.0 / (xstep * m)
        v = [store(path, x) for x in mag]
    return v, xstep


def fmt(path, values):
    if path == "i":
        return " ".join(str(int(x)) for x in values)
    return " ".join(repr(float(x)) for x in values)


def case(out, name, path, kind, v, pos=0, width=100, b1=(-1, 100), b2=(-1, 100), option=-1,
         xstep=1.0):
    if path == "i":
        v = [int(x) for x in v]
    else:
        v = [float(x) for x in v]
    got, step = process(path, kind, v, pos, width, b1[0], b1[1], b2[0], b2[1], option, xstep)
    out.write("CASE %s %s %d %d %d %d %d %d %d %d %d %r\n" %
              (name, path, kind, len(v), pos, width, b1[0], b1[1], b2[0], b2[1], option, xstep))
    out.write("IN %s\nOUT %s\nXSTEP %r\nEND\n" % (fmt(path, v), fmt(path, got), step))


def scope(out, name, path, accumulations, traces):
    """traces: list of (subcount, values). Mirrors the two completion rules."""
    points = len(traces[0][1])
    out.write("SCOPE %s %s %d %d %d\n" % (name, path, accumulations, len(traces), points))
    buf = np.zeros(points)
    count = 0
    for sub, values in traces:
        values = [int(x) for x in values] if path == "i" else [float(x) for x in values]
        out.write("TRACE %d %s\n" % (sub, fmt(path, values)))
        if count == 0:
            buf = np.asarray(values, dtype=np.float64).copy()
        else:
            buf = buf + np.asarray(values, dtype=np.float64)
        count += 1
        if path == "d":
            done = (accumulations < 2 and sub == 0) or (accumulations >= 2 and count >= accumulations)
        else:
            done = (accumulations == 0 and sub == 0) or (accumulations >= 1 and count >= accumulations)
        if done:
            if count >= 2:
                buf = buf / count
            out.write("EXPECT 2 0 %s\n" % " ".join(repr(float(x)) for x in buf))
            count = 0
        else:
            out.write("EXPECT 1 %d\n" % count)
    out.write("END\n")


def main(path_out):
    rng = np.random.default_rng(20261217)
    with open(path_out, "w") as out:
        for p in ("d", "i"):
            scale = 1000.0 if p == "i" else 1.0
            noise = rng.normal(0.0, 1.0, 200) * scale
            ramp = np.arange(200) * 3.5 * scale + 17.25 * scale
            case(out, "mean", p, 4097, noise + 5 * scale, pos=10, width=50)
            case(out, "peak_to_peak", p, 4098, noise, pos=5, width=100)
            case(out, "rms", p, 4099, noise, pos=0, width=100, xstep=0.5)
            case(out, "rms_whole", p, 4099, noise, pos=0, width=200, xstep=2e-9)
            case(out, "constant_baseline", p, 0, noise + 40 * scale, b1=(0, 20), b2=(150, 30),
                 option=0)
            case(out, "constant_baseline_one_window", p, 4097, noise + 40 * scale, pos=60,
                 width=40, b1=(0, 30), option=0)
            case(out, "line_baseline", p, 0, ramp + noise, b1=(0, 30), b2=(170, 30), option=1)
            case(out, "line_baseline_mean", p, 4097, ramp + noise, pos=50, width=100,
                 b1=(0, 30), b2=(170, 30), option=1)
            case(out, "line_baseline_p2p", p, 4098, ramp + noise, pos=20, width=60,
                 b1=(100, 50), option=1)
            case(out, "baseline_off", p, 4097, noise, pos=0, width=200, option=0)
            case(out, "fft_1000", p, 1, rng.normal(0.0, 1.0, 1000) * scale +
                 np.cos(np.arange(1000) * 0.3) * 10 * scale, xstep=1e-9)
            case(out, "fft_1024", p, 1, rng.normal(0.0, 1.0, 1024) * scale, xstep=2.5e-9)
            case(out, "fft_baseline", p, 1, ramp[:100] + noise[:100], b1=(0, 100), option=1,
                 xstep=1e-6)
            # Windows from files and clients: before the array, empty, past the end, huge.
            case(out, "window_negative", p, 4097, noise, pos=-50, width=100)
            case(out, "window_negative_p2p", p, 4098, noise, pos=-2147483648, width=2147483647)
            case(out, "window_width_zero", p, 4097, noise + 40 * scale, pos=10, width=0,
                 b1=(0, 20), option=0)
            case(out, "window_past_end", p, 4097, noise, pos=2000, width=100)
            case(out, "window_near_int_max", p, 4097, noise, pos=10, width=2147483640)
            case(out, "window_max_both", p, 4098, noise, pos=2147483647, width=2147483647)
            case(out, "baseline_window_near_int_max", p, 0, noise + 7 * scale,
                 b1=(150, 2147483647), b2=(2147483647, 2147483647), option=0)
            case(out, "baseline_window_past_end", p, 0, noise + 7 * scale, b1=(500, 10),
                 option=0)
            # Edge traces.
            case(out, "single_point_integrating", p, 4097, [3 * scale], pos=0, width=100)
            case(out, "single_point_fft", p, 1, [4 * scale], xstep=0.25)
            case(out, "single_point_rms", p, 4099, [4 * scale], xstep=0.25)
            case(out, "two_points_rms", p, 4099, [3 * scale, 4 * scale], xstep=0.5)
        # The int path: truncation toward zero and saturation.
        case(out, "int_truncation", "i", 0, [10, -10, 3, -3, 0, 7], b1=(0, 3), option=0)
        case(out, "int_saturation_baseline", "i", 0,
             [INT_MIN, INT_MIN + 1, 0, INT_MAX, INT_MAX - 5, 2], b1=(0, 2), option=0)
        case(out, "int_saturation_p2p", "i", 4098, [INT_MIN, 0, INT_MAX, 5], pos=0, width=4)
        case(out, "int_saturation_mean", "i", 4097, [INT_MAX] * 8, pos=0, width=8)
        case(out, "int_saturation_rms", "i", 4099, [INT_MAX] * 8, pos=0, width=8, xstep=0.25)
        case(out, "int_saturation_fft", "i", 1, [INT_MAX] * 16, xstep=1.0)
        case(out, "int_rms_nan", "i", 4099, [5, 6, 7], pos=0, width=3, xstep=-1.0)
        big = (np.arange(70000) * 0 + 1000000 + rng.integers(-1000, 1000, 70000)).tolist()
        case(out, "int_line_baseline_large_products", "i", 0, big, b1=(0, 30000),
             b2=(40000, 30000), option=1)
        # The double path: an FFT trace of 65536 points takes a transform of 131072 points.
        case(out, "fft_65536", "d", 1, rng.normal(0.0, 1.0, 65536), xstep=1e-9)
        # The two scope completion rules.
        t = [rng.normal(0.0, 1.0, 8).tolist() for _ in range(6)]
        ti = [rng.integers(-100, 100, 8).tolist() for _ in range(6)]
        for p, traces in (("d", t), ("i", ti)):
            for acc in (0, 1, 2, 3):
                subs = [0, 1, 2, 0, 1, 0]
                scope(out, "scope_acc%d" % acc, p, acc, list(zip(subs, traces)))


if __name__ == "__main__":
    main(sys.argv[1])
