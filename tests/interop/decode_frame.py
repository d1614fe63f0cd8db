#!/usr/bin/env python3
"""Decode one protocol frame (22-byte header + packed item list) from the byte tables alone.

Header: 'B','E', then int32 LE: message type, error code, payload length, handle, request tag.
Packed list: int32 own tag, int32 N, then items: int32 tag, int32 length, payload.
The test's frame holds: item 1 text, item 5 a nested list (0 extended real, 1 int32,
2 double, 3 text), item 6 empty. Extended real: 8-byte significand with explicit integer bit,
then 2 bytes of sign and 15-bit exponent biased by 16383.
"""
import struct
import sys


def ext(b):
    mant, se = struct.unpack('<QH', b)
    sign = -1.0 if se & 0x8000 else 1.0
    e = se & 0x7FFF
    if e == 0 and mant == 0:
        return 0.0 * sign
    return sign * mant * 2.0 ** (e - 16383 - 63)


def items(buf):
    own, n = struct.unpack_from('<ii', buf, 0)
    assert n == len(buf) - 8, 'item area size'
    p, out = 8, []
    while p + 8 <= len(buf):
        tag, ln = struct.unpack_from('<ii', buf, p)
        p += 8
        out.append((tag, buf[p:p + ln]))
        p += ln
    return own, out


def main():
    data = open(sys.argv[1], 'rb').read()
    mark = data[0:2].decode()
    mtype, err, ln, handle, req = struct.unpack_from('<iiiii', data, 2)
    print('header', mark, mtype, err, ln, handle, req)
    payload = data[22:22 + ln]
    assert len(payload) == ln
    own, its = items(payload)
    print('list', own)
    for tag, b in its:
        if tag == 1:
            print('item 1 text %r' % b.decode())
        elif tag == 5:
            nown, sub = items(b)
            print('item 5 list', nown)
            for t, sb in sub:
                if t == 0:
                    print('  item 0 ext %.6g' % ext(sb))
                elif t == 1:
                    print('  item 1 int', struct.unpack('<i', sb)[0])
                elif t == 2:
                    print('  item 2 double', struct.unpack('<d', sb)[0])
                elif t == 3:
                    print('  item 3 text %r' % sb.decode())
        elif tag == 6:
            print('item 6', 'empty' if len(b) == 0 else 'bytes')


if __name__ == '__main__':
    main()
