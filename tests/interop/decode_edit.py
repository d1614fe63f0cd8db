#!/usr/bin/env python3
"""Print the item tree of experiment-edit frames, decoded from the byte tables alone.

Frame: 'B','E', then int32 LE: message type, error code, payload length, handle, request tag;
then the payload, a packed list: int32 own tag, int32 N (bytes of the items), then per item
int32 tag, int32 length, payload. Which items hold a nested list, an int32, a double or a text
depends on the level:

  message          9, 10 panel lists; 13 scope-integration list
  panel            2, 5, 6, 7 int32 axis type; 4 axis body list
  axis body        18, 21, 23, 24 text; 19, 26..31 int32; 22 variable body list
  variable body    0, 48, 58, 59 text; 1, 57, 88, 89, 90 int32; 91, 92 double
  scope record     every item int32

Usage: decode_edit.py FILE...   (each file holds one or more frames back to back)
Prints per frame 'frame <type> err <e> handle <h> tag <t>' and the tree, two blanks per level.
"""
import struct
import sys

LEVELS = {
    'message': {9: 'panel', 10: 'panel', 13: 'scope'},
    'panel': {2: 'i', 5: 'i', 6: 'i', 7: 'i', 4: 'axis'},
    'axis': {18: 's', 21: 's', 23: 's', 24: 's', 19: 'i', 26: 'i', 27: 'i', 28: 'i',
             29: 'i', 30: 'i', 31: 'i', 22: 'variable'},
    'variable': {0: 's', 48: 's', 58: 's', 59: 's', 1: 'i', 57: 'i', 88: 'i', 89: 'i',
                 90: 'i', 91: 'd', 92: 'd'},
    'scope': {},
}


def items(buf):
    _own, n = struct.unpack_from('<ii', buf, 0)
    if n != len(buf) - 8:
        raise ValueError('item area is %d bytes, list says %d' % (len(buf) - 8, n))
    p, out = 8, []
    while p < len(buf):
        tag, ln = struct.unpack_from('<ii', buf, p)
        p += 8
        if ln < 0 or p + ln > len(buf):
            raise ValueError('item %d runs past its list' % tag)
        out.append((tag, buf[p:p + ln]))
        p += ln
    return out


def show(buf, level, depth, lines):
    for tag, b in items(buf):
        kind = LEVELS[level].get(tag, 'i' if level == 'scope' else 'bytes')
        pad = '  ' * depth
        if kind == 'i':
            if len(b) != 4:
                raise ValueError('item %d: %d bytes for an int32' % (tag, len(b)))
            lines.append('%s%d int %d' % (pad, tag, struct.unpack('<i', b)[0]))
        elif kind == 'd':
            if len(b) != 8:
                raise ValueError('item %d: %d bytes for a double' % (tag, len(b)))
            lines.append('%s%d double %r' % (pad, tag, struct.unpack('<d', b)[0]))
        elif kind == 's':
            lines.append('%s%d text %r' % (pad, tag, b.decode('latin-1')))
        elif kind == 'bytes':
            lines.append('%s%d bytes %s' % (pad, tag, b.hex()))
        else:
            lines.append('%s%d' % (pad, tag))
            show(b, kind, depth + 1, lines)


def main():
    lines = []
    for name in sys.argv[1:]:
        data = open(name, 'rb').read()
        p = 0
        while p < len(data):
            if data[p:p + 2] != b'BE':
                raise ValueError('no frame marker at byte %d' % p)
            mtype, err, ln, handle, req = struct.unpack_from('<iiiii', data, p + 2)
            payload = data[p + 22:p + 22 + ln]
            if len(payload) != ln:
                raise ValueError('frame at byte %d is short' % p)
            lines.append('frame %d err %d handle %d tag %d' % (mtype, err, handle, req))
            show(payload, 'message', 1, lines)
            p += 22 + ln
    print('\n'.join(lines))


main()
