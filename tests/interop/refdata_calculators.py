#!/usr/bin/python3
"""Expected results of the reference data window's calculators, from CODATA 2018
(scipy.constants) and the physical relations, with the edits' rounding and clamping and what
their texts read back.

For every item, result marker and edited quantity the scenario is: the marker is pressed, the
item is selected (its records are loaded, quantity A is entered and counts as edited), then the
edited quantity is entered (the marker moves on when it was that quantity's), takes the typed
value below and counts as edited. Prints one line per scenario:
    item marker edited typed A B C D
(marker -1 on pages without markers, 2 and 3 on the voltage page with "Vp-p"; for item 15
the harmonic values n x f and f / n follow).
"""
import math
from scipy.constants import physical_constants as pc

MUB_H_T = pc['Bohr magneton in Hz/T'][0]          # Hz/T
MUB_H_G = MUB_H_T * 1e-4                           # Hz/G
GAMMA_E_2PI_G = pc['electron gyromag. ratio in MHz/T'][0] * 1e6 * 1e-4  # Hz/G
R_LOAD = 50.0                                      # ohm

# value, minimum, maximum, minimum increment, unit, last significant digit (the items' records)
REC = {
    1: [(2.0023, 1, 10, 1e-5, '', -4), (3200, 1, 100000, 0.0001, 'G', -4), (1e9, 1e6, 1e12, 1e6, 'Hz', 4)],
    2: [(2.0023, 1, 10, 1e-5, '', -4), (1, 0.1, 20, 0.01, 'T', -4), (1e10, 1e6, 1e14, 1e7, 'Hz', 4)],
    3: [(1e-6, 1e-8, 1, 1e-9, 's', -8), (2.0023, 1, 10, 1e-5, '', -4), (1, 0.001, 1000, 0.0001, 'G', -4)],
    4: [(1e-6, 1e-8, 1, 1e-7, 's', -8), (1e6, 1, 1e12, 1, 's-1', 0), (1, 0.001, 1000, 0.0001, 'G', -4)],
    6: [(1000, 1, 1e7, 1000, 'G/s', 0), (1e-6, 1e-8, 1, 1e-7, 's', -8), (1, 0.001, 1000, 0.0001, 'G', -4)],
    7: [(1e6, 1, 1e8, 1000, 'Hz', 2), (1, 0.001, 1000, 0.0001, 'G', -4), (1000, 1, 1e7, 1000, 'G/s', 0)],
    9: [(1e-7, 1e-12, 1, 1e-12, 's', -9), (1e7, 1, 1e9, 100, 'Hz', 5), (0.3, 0.2, 1.1, 0.01, '', 0)],
    11: [(100, 1, 10000, 0.1, '', -1), (60, 0.1, 100, 0.1, 'dB', -1), (0.3, -100, 100, 0.01, '', 0),
         (100, 1, 10000, 0.1, '', -1)],
    12: [(1e-7, 1e-9, 1, 1e-9, 's', -8), (1, 0.1, 10000, 0.1, 'W', 0), (100, 1, 10000, 0.1, '', -1),
         (0.3, 0, 100, 0.0001, 'G/sqrt(WQ)', -5)],
    14: [(1, 1e-6, 10000, 1e-6, 'V', -6), (1e7, 1e-12, 10000, 1e-12, 'W', -3), (0.3, -1000, 100, 0.01, 'dBm', 0)],
    15: [(1e6, 0, 1e9, 1000, 'Hz', 3), (5, 5, 10, 1, '', 0), (0.3, -1000, 100, 0.01, '', 0)],
}
# What the user types into each quantity.
TYPED = {
    1: [2.0036, 3350, 9.4e9], 2: [2.0036, 0.35, 3.4e10], 3: [2e-7, 2.0036, 0.5], 4: [5e-7, 2e6],
    6: [5000, 2e-5, 0.3], 7: [2e5, 0.5, 1e6], 9: [2e-8, 5e7, 0.5], 11: [250, 20, 1.5, 80],
    12: [2e-8, 10, 500, 0.5], 14: [2.5, 0.1, 20], 15: [2.5e6, 8],
}
PAGE = {1: 'product', 2: 'product', 6: 'product', 7: 'product', 9: 'product', 3: 'reciprocal',
        4: 'pair', 11: 'overcoupled', 12: 'efficiency', 14: 'v2p', 15: 'harmonics'}


PREFIX_EXP = [-12, -9, -6, -3, 0, 3, 6, 9, 12]


def digits_before_point(v):
    try:
        l = math.log10(abs(v)) + 1
    except ValueError:
        return 1
    return int(max(-400.0, min(400.0, l)))


def shown(x, rec):
    """What the edit reads back: its text, the number with as many significant digits as its
    last significant digit asks (at least 3 without a unit, 4 with one), before the SI prefix."""
    unit, lsd = rec[4], rec[5]
    if unit == '':
        p = max(3, digits_before_point(x) - lsd) if abs(x) >= 1e-12 else 6
        return float('%.*g' % (max(1, min(30, p)), x))
    r = 10
    for i in range(8, -1, -1):
        if abs(x) >= 10.0 ** PREFIX_EXP[i] and abs(x) < 1e20:
            r = i
            break
    if r == 10:
        return float('%.*g' % (max(1, min(30, max(4, -lsd))), x))
    scale = 10.0 ** PREFIX_EXP[r]
    vr = x / scale
    p = max(4, digits_before_point(vr) + PREFIX_EXP[r] - lsd)
    return float('%.*g' % (max(1, min(30, p)), vr)) * scale


def check(x, rec):
    """What the edit stores: the nearest multiple of the minimum increment, clamped."""
    _, lo, hi, mi = rec[:4]
    if not abs(x) <= 1e100:
        x = 0.0
    if abs(mi) > 1e-25:
        x = math.floor(x / mi + 0.5) * mi
    if abs(hi - lo) >= 1e-25:
        if hi < lo or x < lo:
            return lo
        if x > hi:
            return hi
    return x


class Page:
    def __init__(self, item, marker, v2p_pp=False):
        self.item = item
        self.recs = REC[item]
        self.marker = marker
        self.v = [0.0] * 4
        self.pp = v2p_pp
        for i, r in enumerate(self.recs):
            self.set(i, r[0])

    def set(self, i, x):
        self.v[i] = shown(check(x, self.recs[i]), self.recs[i])

    def enter(self, i):
        kind = PAGE[self.item]
        if kind == 'v2p':
            self.marker = 1 if i == 0 else 0
        elif self.marker >= 0 and self.marker == i:
            self.marker = (self.marker + 1) % len(self.recs)

    # The relations, each solved for the quantity the window computes.
    def change(self, x):
        it, v, m, kind = self.item, self.v, self.marker, PAGE[self.item]
        if kind == 'product':
            k = {1: MUB_H_G, 2: MUB_H_T, 6: 1.0, 7: math.sqrt(3) * math.pi, 9: 1.0}[it]
            # 1, 2: nu = g muB B / h; 6: sweep = rate x time; 7: rate = bandwidth x width x sqrt(3) pi;
            # 9: time-bandwidth product = length x bandwidth
            if x in (0, 1) and m == 2:
                self.set(2, v[0] * v[1] * k)
            elif x == 0:
                self.set(1, v[2] / (v[0] * k))
            elif x == 1:
                self.set(0, v[2] / (v[1] * k))
            elif m == 1:
                self.set(1, v[2] / (v[0] * k))
            else:
                self.set(0, v[2] / (v[1] * k))
        elif kind == 'reciprocal':
            # line width = 1 / (gamma T), gamma = 2 pi g muB / h per gauss
            gam = lambda g: 2 * math.pi * g * MUB_H_G
            if x in (0, 1) and m == 2:
                self.set(2, 1 / (gam(v[1]) * v[0]))
            elif x == 0:
                self.set(1, 1 / (2 * math.pi * MUB_H_G * v[0] * v[2]))
            elif x == 1:
                self.set(0, 1 / (gam(v[1]) * v[2]))
            elif m == 1:
                self.set(1, 1 / (2 * math.pi * MUB_H_G * v[0] * v[2]))
            else:
                self.set(0, 1 / (gam(v[1]) * v[2]))
        elif kind == 'pair':
            # rate = 1 / time
            if x == 0:
                self.set(1, 1 / v[0])
            else:
                self.set(0, 1 / v[1])
        elif kind == 'v2p':
            f = 2 * math.sqrt(2) if self.pp else 1.0  # peak-to-peak of a sine over its rms
            dbm = lambda p: 10 * math.log10(p / 1e-3)
            if x == 0:
                p = (v[0] / f) ** 2 / R_LOAD
                self.set(1, p)
                self.set(2, dbm(p))
            elif x == 1:
                p = v[1]
                self.set(0, math.sqrt(p * R_LOAD) * f)
                self.set(2, dbm(p))
            else:
                p = 1e-3 * 10 ** (v[2] / 10)
                self.set(1, p)
                self.set(0, math.sqrt(p * R_LOAD) * f)
        elif kind == 'overcoupled':
            if (x == 0 and m != 1) or (x == 1 and m != 0):
                b = 10 ** (v[1] / 20)  # reflection dip in dB -> voltage ratio
                self.set(2, (b + 1) / (b - 1))  # VSWR
                self.set(3, 2 * v[0] / (v[2] + 1))
        elif kind == 'efficiency':
            others = {0: (1, 2), 1: (0, 2), 2: (0, 1)}
            if x in others and m not in others[x]:
                b1 = 1 / (2 * GAMMA_E_2PI_G * v[0])  # pi pulse: gamma B1 t = pi
                self.set(3, b1 / math.sqrt(v[1] * v[2]))


def markers(item):
    kind = PAGE[item]
    if kind in ('product', 'reciprocal'):
        return [0, 1, 2]
    if kind in ('overcoupled', 'efficiency'):
        return [0, 1, 2, 3]
    if kind == 'v2p':
        return [0, 1]
    return [-1]


def fmt(x):
    return repr(float(x))


def main():
    for item in sorted(REC):
        n = len(TYPED[item])
        for pp in ([False, True] if PAGE[item] == 'v2p' else [False]):
            for m in markers(item):
                for x in range(n):
                    p = Page(item, m, pp)
                    p.enter(0)
                    if PAGE[item] != 'harmonics':
                        p.change(0)
                    p.enter(x)
                    p.set(x, TYPED[item][x])
                    if PAGE[item] != 'harmonics':
                        p.change(x)
                    vals = (p.v + [0.0] * 4)[:4]
                    line = [str(item), str(m), str(x), fmt(TYPED[item][x])] + [fmt(v) for v in vals]
                    if PAGE[item] == 'harmonics':
                        rows = int(math.trunc(vals[1] - 1))
                        for r in range(rows):
                            line += [fmt((r + 2) * vals[0]), fmt(vals[0] / (r + 2))]
                    if PAGE[item] == 'v2p':
                        line[1] = str(m + (2 if pp else 0))
                    print(' '.join(line))


if __name__ == '__main__':
    main()
