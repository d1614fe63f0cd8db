#!/usr/bin/env python3
"""Reference pulse shapes computed with numpy from the shape formulas alone.

Arguments: end base position dt T t0 idle p0 p1 p2 p3 p4 p5 idata qdata
(idata/qdata comma-separated), optionally a code to print alone. Prints, per code 0..11, three lines:
"<code> iq <I values...> | <Q values...>" and "<code> single <values...>" over the whole
buffer of `end` points, with nan where nothing is written (the buffer starts as nan).
"""
import sys
import numpy as np

TWO_PI = 6.283185307179586
DEG = 0.017453292519943
SQRT_HALF = 0.7071067811865476


def iq_form(code, end, base, position, dt, T, t0, idle, p, a, b):
    I = np.full(end, np.nan)
    Q = np.full(end, np.nan)
    n = end - base
    first = min(position, n - 1)
    stop = min(int(np.floor(T / dt + 0.5)), n)
    Tr = T - first * dt
    m = len(a)
    have = m >= 2 and len(b) >= 2

    def theta(i, f, phi):
        return (i * dt - t0) * TWO_PI * f + phi

    def rot(aa, bb, x, A):
        return A * (aa * np.cos(x) - bb * np.sin(x)), A * (aa * np.sin(x) + bb * np.cos(x))

    def put(i, x, y):
        I[base + i] = x
        Q[base + i] = y

    if code == 0:
        i = np.arange(first, stop)
        put(i, idle, idle)
    elif code in (1, 2):
        start = first if code == 1 else position
        if not have:
            i = np.arange(start, stop)
            put(i, idle, idle)
        else:
            de = min(position + min(m, stop - position), stop)
            i = np.arange(start, de)
            j = np.arange(len(i))
            if code == 1:
                x = p[2] * DEG
            else:
                x = theta(i, p[2], p[3] * DEG)
            put(i, *rot(np.asarray(a)[j], np.asarray(b)[j], x, p[1]))
            i = np.arange(de, stop)
            put(i, 0.0, 0.0)
    elif code in (3, 4):
        i = np.arange(position, stop)
        if not have:
            put(i, idle, idle)
        else:
            span = stop - position - 1
            x = (i - first) * (m - 1) / span if span > 0 else np.zeros(len(i))
            av = np.interp(x, np.arange(m), a)
            bv = np.interp(x, np.arange(m), b)
            r = p[2] * DEG if code == 3 else theta(i, p[2], p[3] * DEG)
            put(i, *rot(av, bv, r, p[1]))
    elif code == 5:
        i = np.arange(first, stop)
        put(i, idle + p[0] * np.cos(p[1] * DEG), idle + p[0] * np.sin(p[1] * DEG))
    elif code == 6:
        i = np.arange(first, stop)
        th = theta(i, p[1], p[2] * DEG)
        put(i, p[0] * np.sin(th), p[0] * np.cos(th))
    elif code in (7, 8):
        mid = int((position + stop) / 2)
        lobes = p[1] if code == 7 else p[3]
        k = TWO_PI * lobes / Tr
        i = np.arange(position if code == 7 else first, stop)
        x = (i - mid) * k * dt
        with np.errstate(invalid='ignore', divide='ignore'):
            env = np.where(i == mid, 1.0, np.sin(x) / x)
        if code == 7:
            put(i, idle + p[0] * env, idle)
        else:
            th = theta(i, p[1], p[2] * DEG)
            put(i, p[0] * env * np.sin(th), p[0] * env * np.cos(th))
    elif code in (9, 11):
        i = np.arange(position, stop)
        t = (i - position) * dt
        fw = p[2]
        psi = -np.pi * fw * t + (np.pi * fw / Tr) * t ** 2 + TWO_PI * p[1] * dt * i + p[3] * DEG
        put(i, p[0] * np.sin(psi), p[0] * np.cos(psi))
    elif code == 10:
        i = np.arange(position, stop)
        t = (i - position) * dt
        s = 1.0 / np.cosh((2 * t / Tr - 1) * p[3])
        mu = 2 * p[2] * Tr / p[3]
        c = s * np.cos(mu * np.log(s))
        d = s * np.sin(mu * np.log(s))
        put(i, *rot(c, d, theta(i, p[1], p[4] * DEG), p[0]))
    return I, Q


def single_form(code, end, base, position, dt, T, t0, idle, p, a, b):
    V = np.full(end, np.nan)
    stop = int(np.floor(T / dt + 0.5))
    if stop + base >= end:
        stop = end - base
    position = max(position, -base)
    Tr = T - position * dt
    m = len(a)
    have = m >= 2
    paired = len(b) == m
    i = np.arange(position, stop)

    def theta(i, f, phi):
        return (i * dt - t0) * TWO_PI * f + phi

    if code == 0 or (code in (1, 2, 3, 4) and not have):
        V[base + i] = idle
    elif code in (1, 2):
        de = min(position + min(m, stop - position), stop)
        k = np.arange(position, de)
        av = np.asarray(a)[:len(k)]
        if code == 1:
            V[base + k] = p[1] * av
        else:
            th = theta(k, p[2], p[3] * DEG)
            if paired:
                V[base + k] = p[1] * (av * np.cos(th) + np.asarray(b)[:len(k)] * np.sin(th))
            else:
                V[base + k] = p[1] * av * np.cos(th)
        V[base + np.arange(de, stop)] = 0.0
    elif code in (3, 4):
        span = stop - position - 1
        x = (i - position) * (m - 1) / span if span > 0 else np.zeros(len(i))
        av = np.interp(x, np.arange(m), a)
        bv = np.interp(x, np.arange(m), b) if paired else 0 * av
        if code == 3:
            phi = p[2] * DEG
            V[base + i] = p[1] * (av * np.cos(phi) + bv * np.sin(phi)) if paired else p[1] * av
        else:
            th = theta(i, p[2], p[3] * DEG)
            V[base + i] = p[1] * (av * np.cos(th) + bv * np.sin(th)) if paired else p[1] * av * np.sin(th)
    elif code == 5:
        V[base + i] = idle + p[0]
    elif code == 6:
        V[base + i] = p[0] * np.sin(theta(i, p[1], p[2] * DEG))
    elif code in (7, 8):
        mid = int((position + stop) / 2)
        lobes = p[1] if code == 7 else p[3]
        k = TWO_PI * lobes / Tr
        x = (i - mid) * k * dt
        with np.errstate(invalid='ignore', divide='ignore'):
            env = np.where(i == mid, 1.0, np.sin(x) / x)
        if code == 7:
            V[base + i] = idle + p[0] * env
        else:
            V[base + i] = p[0] * np.sin(theta(i, p[1], p[2] * DEG)) * env
    elif code in (9, 11):
        t = (i - position) * dt
        fw = p[2]
        psi = -np.pi * fw * t + (np.pi * fw / Tr) * t ** 2 + TWO_PI * p[1] * dt * i + p[3] * DEG
        V[base + i] = p[0] * np.sin(psi)
    elif code == 10:
        t = (i - position) * dt
        s = 1.0 / np.cosh((2 * t / Tr - 1) * p[3])
        mu = 2 * p[2] * Tr / p[3]
        arg = mu * np.log(s) - TWO_PI * p[1] * t
        V[base + i] = p[0] * SQRT_HALF * s * (np.cos(arg) + np.sin(arg))
    return V


def fmt(v):
    return ' '.join('nan' if np.isnan(x) else repr(float(x)) for x in v)


def main():
    args = sys.argv[1:]
    end, base, position = int(args[0]), int(args[1]), int(args[2])
    dt, T, t0, idle = (float(x) for x in args[3:7])
    p = [float(x) for x in args[7:13]]
    a = [float(x) for x in args[13].split(',')] if args[13] else []
    b = [float(x) for x in args[14].split(',')] if args[14] else []
    codes = [int(args[15])] if len(args) > 15 else range(12)
    for code in codes:
        I, Q = iq_form(code, end, base, position, dt, T, t0, idle, p, a, b)
        print(code, 'iq', fmt(I), '|', fmt(Q))
        print(code, 'single', fmt(single_form(code, end, base, position, dt, T, t0, idle, p, a, b)))


if __name__ == '__main__':
    main()
