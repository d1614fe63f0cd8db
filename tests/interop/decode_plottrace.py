#!/usr/bin/env python3
"""Decode plot-trace streams from the byte layout alone and compare them with the values the
writer was given.

Usage: decode_plottrace.py STREAM EXPECT.json

Each trace: 96-byte record (int32 LE request id first), uint32 0, uint32 flags, int64 N.
k = flags >> 16 when flags & 1 (0 counts as 1), else 1; M = N // k.
Samples: with any of 0x2/0x4/0x8 and M > 0 two doubles min, max, then M codes:
0x2 uint8, else 0x4 uint16 (value = min + u * (max - min) / full), else 0x8 float32;
none of them: M doubles. x: 0x10 start and step (doubles), else M doubles.
Texts (0x20, 0x40): decimal length, one ':' skipped when present, then the bytes.
0x80 two doubles, 0x100 one double.
The expectations name for each trace the request id, the writer's y and x arrays, its flags,
texts and extra values. Prints one line per trace and exits non-zero on a mismatch.
"""
import json
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError('stream cut off at %d' % self.pos)
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))

    def text(self):
        digits = b''
        while self.data[self.pos:self.pos + 1].isdigit():
            digits += self.take(1)
        if self.data[self.pos:self.pos + 1] == b':':
            self.take(1)
        return self.take(int(digits)).decode('ascii')


def decode(r):
    rec = r.take(96)
    request = struct.unpack_from('<i', rec, 0)[0]
    zero, flags, n = r.unpack('<IIq')
    k = max(1, flags >> 16) if flags & 1 else 1
    m = n // k
    t = {'request': request, 'flags': flags, 'n': n, 'k': k, 'zero': zero}
    scaled = flags & 0xE
    if scaled:
        lo, hi = r.unpack('<dd') if m > 0 else (0.0, 0.0)
        t['min'], t['max'] = lo, hi
        if flags & 2:
            codes, full = r.unpack('<%dB' % m), 255.0
        elif flags & 4:
            codes, full = r.unpack('<%dH' % m), 65535.0
        else:
            codes, full = None, None
            t['y'] = list(r.unpack('<%df' % m))
        if codes is not None:
            t['y'] = [lo + u * (hi - lo) / full for u in codes]
            t['quantum'] = (hi - lo) / full
    else:
        t['y'] = list(r.unpack('<%dd' % m))
    if flags & 0x10:
        start, step = r.unpack('<dd')
        t['x'] = [start + i * step * k for i in range(m)]
    else:
        t['x'] = list(r.unpack('<%dd' % m))
    if flags & 0x20:
        t['first'] = r.text()
    if flags & 0x40:
        t['second'] = r.text()
    if flags & 0x80:
        t['further'] = list(r.unpack('<dd'))
    if flags & 0x100:
        t['extra'] = r.unpack('<d')[0]
    return t


def close(a, b, tol):
    return abs(a - b) <= tol


def check(t, e):
    problems = []
    k = t['k']
    ys = e['y'][::k][:len(t['y'])]
    xs = e['x'][::k][:len(t['x'])]
    if t['request'] != e['request'] or t['zero'] != 0 or t['n'] != len(e['y']):
        problems.append('header')
    if len(t['y']) != len(e['y']) // k:
        problems.append('count')
    flags = t['flags']
    for i, (got, want) in enumerate(zip(t['y'], ys)):
        if 'quantum' in t:
            ok = want - t['quantum'] * (1 + 1e-9) - 1e-12 <= got <= want + 1e-12
        elif flags & 8:
            ok = close(got, want, abs(want) * 1e-7)
        else:
            ok = got == want
        if not ok:
            problems.append('y[%d] %r vs %r' % (i, got, want))
    for i, (got, want) in enumerate(zip(t['x'], xs)):
        if not close(got, want, 1e-9 * max(1.0, abs(want))):
            problems.append('x[%d] %r vs %r' % (i, got, want))
    for key in ('first', 'second', 'further', 'extra'):
        if t.get(key) != e.get(key):
            problems.append('%s %r vs %r' % (key, t.get(key), e.get(key)))
    return problems


def main():
    data = open(sys.argv[1], 'rb').read()
    expect = json.load(open(sys.argv[2]))
    r = Reader(data)
    bad = 0
    for e in expect:
        t = decode(r)
        problems = check(t, e)
        bad += bool(problems)
        print('trace %d flags 0x%x points %d %s' % (
            t['request'], t['flags'], len(t['y']), 'ok' if not problems else ' '.join(problems)))
    if r.pos != len(data):
        print('trailing bytes %d' % (len(data) - r.pos))
        bad += 1
    sys.exit(1 if bad else 0)


if __name__ == '__main__':
    main()
