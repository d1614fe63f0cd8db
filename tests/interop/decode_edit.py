#!/usr/bin/env python3
"""Print the item tree of experiment-edit and pulse-configuration frames, decoded from the byte
tables alone.

Frame: 'B','E', then int32 LE: message type, error code, payload length, handle, request tag;
then the payload, a packed list: int32 own tag, int32 N (bytes of the items), then per item
int32 tag, int32 length, payload. Which items hold a nested list, an int32, a double or a text
depends on the level:

  message          9, 10 panel lists; 13 scope-integration list
  panel            2, 5, 6, 7 int32 axis type; 4 axis body list
  axis body        18, 21, 23, 24 text; 19, 26..31 int32; 22 variable body list
  variable body    0, 48, 58, 59 text; 1, 57, 88, 89, 90 int32; 91, 92 double
  scope record     every item int32

Pulse-configuration frames (type 9 edits, 5/6 file requests, 41 console lines) start at their
own level; 'x' is a 10-byte extended real (8-byte significand with explicit integer bit, then
2 bytes of sign and 15-bit exponent biased by 16383):

  configuration    64, 81, 83, 84 text; 67, 74, 75, 77, 78, 85 int32; 66, 68..70 extended;
                   82 command list
  command          0, 1, 4, 6, 7 text; 5 pattern list
  pattern          0, 8 text; 1..3, 5..7, 9, 10, 19 int32; 11..18 double; 4 channel list;
                   20 property list
  channel          1 text; 3, 5, 6, 17 int32; 9..12, 14 extended; 13 double
  property         7, 8, 9, 15, 16 double
  file request     0 int32, 1 text;  console line  0 text

Instrument-window messages start at a level of their own message type:

  8 image edit     0, 11, 14, 15 text; 10 int32 device index; 13 device list; 21 mode list;
                   22, 30 empty; 24 monitoring channel {0, 1 text}; 27 plug-in list;
                   28, 29 template; 31 key; 33 scheme list; 18 calibration tables,
                   19 calibration classes, 20 active row {0 text, 1 int32}
    mode list      -1 int32 count; the rest modes {0, 1, 2 text; 3, 4 int32}
    plug-in list   -1 int32 count; the rest keys
    template       0 int32 count, 1 int32 index, 2 field {0, 3, 8 text; 1, 5 int32;
                   4, 6, 7 double; 2 text list}
    text list      -1 int32 count; the rest text
    scheme list    1 int32 position; 2 text; 3 scheme; 4 schemes {-1 int32 count; the rest
                   schemes}
    scheme         0, 2, 8 text; 1, 4, 5 int32; 3 inputs {-1 int32; the rest {0, 1 text;
                   2, 3 int32}}; 6 text list; 7 parameter (device prop.)
    table          0, 1, 2 text; 3, 4 int32; 5 rows {-1, -2 int32; each other a row of entries}
    class          0, 1, 3 text; 2 fields {-1 int32; each other an entry}
    entry          0, 1, 2 text
    device         4, 11, 19 text; 8, 10, 22 int32; 12 property list; 17, 18, 20 key list;
                   25 direct-control command
    device prop.   4 int32; 9, 12, 14, 17, 18, 29 double; 22, 27 text; 23 double list
    key            0, 1, 2 text
    double list    -1 int32 count; the rest double
  37 information   0 int32; 1 image edit list
  40 client state  every item int32
    direct         0, 15 int32; 10, 14 double; every other item empty
  2 peer config    2 text; 13, 14 int32; 15 window list {0, 1, 2 int32}
  20 data request  6, 7 int32; 9 request {0..4 int32, 5 and 6 bytes, 7 text}
  25 daemon state  0 int32; 1 text
  31 plug-in       0, 1 text; 2 settings, read by the plug-in type named in item 1
  32 mode          0, 1 text

Usage: decode_edit.py FILE...   (each file holds one or more frames back to back)
Prints per frame 'frame <type> err <e> handle <h> tag <t>' and the tree, two blanks per level.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from decode_frame import ext  # noqa: E402  the one extended-real decoder of the tests

LEVELS = {
    'message': {9: 'panel', 10: 'panel', 13: 'scope'},
    'panel': {2: 'i', 5: 'i', 6: 'i', 7: 'i', 4: 'axis'},
    'axis': {18: 's', 21: 's', 23: 's', 24: 's', 19: 'i', 26: 'i', 27: 'i', 28: 'i',
             29: 'i', 30: 'i', 31: 'i', 22: 'variable'},
    'variable': {0: 's', 48: 's', 58: 's', 59: 's', 1: 'i', 57: 'i', 88: 'i', 89: 'i',
                 90: 'i', 91: 'd', 92: 'd'},
    'scope': {},
    'config': {64: 's', 81: 's', 83: 's', 84: 's', 67: 'i', 74: 'i', 75: 'i', 77: 'i', 78: 'i',
               85: 'i', 66: 'x', 68: 'x', 69: 'x', 70: 'x', 82: 'command'},
    'command': {0: 's', 1: 's', 4: 's', 6: 's', 7: 's', 5: 'pattern'},
    'pattern': dict([(0, 's'), (8, 's'), (4, 'channel'), (20, 'property')] +
                    [(k, 'i') for k in (1, 2, 3, 5, 6, 7, 9, 10, 19)] +
                    [(k, 'd') for k in range(11, 19)]),
    'channel': {1: 's', 3: 'i', 5: 'i', 6: 'i', 17: 'i', 9: 'x', 10: 'x', 11: 'x', 12: 'x',
                14: 'x', 13: 'd'},
    'property': {7: 'd', 8: 'd', 9: 'd', 15: 'd', 16: 'd'},
    'file': {0: 'i', 1: 's'},
    'console': {0: 's'},
    'spec': {0: 's', 10: 'i', 11: 's', 13: 'device', 14: 's', 15: 's', 21: 'modes', 22: 'empty',
             24: 'monitor', 27: 'plugins', 28: 'template', 29: 'template', 30: 'empty', 31: 'key',
             33: 'schemes', 18: 'caltables', 19: 'calclasses', 20: 'calactive'},
    'modes': {-1: 'i'},
    'opmode': {0: 's', 1: 's', 2: 's', 3: 'i', 4: 'i'},
    'monitor': {0: 's', 1: 's'},
    'plugins': {-1: 'i'},
    'template': {0: 'i', 1: 'i', 2: 'field'},
    'field': {0: 's', 1: 'i', 2: 'texts', 3: 's', 4: 'd', 5: 'i', 6: 'd', 7: 'd', 8: 's'},
    'texts': {-1: 'i'},
    'schemes': {1: 'i', 2: 's', 3: 'scheme', 4: 'schemelist'},
    'schemelist': {-1: 'i'},
    'scheme': {0: 's', 1: 'i', 2: 's', 3: 'inputs', 4: 'i', 5: 'i', 6: 'texts', 7: 'devprop', 8: 's'},
    'inputs': {-1: 'i'},
    'input': {0: 's', 1: 's', 2: 'i', 3: 'i'},
    'device': {4: 's', 8: 'i', 10: 'i', 11: 's', 12: 'devprop', 17: 'key', 18: 'key', 19: 's',
               20: 'key', 22: 'i', 25: 'direct'},
    'devprop': {4: 'i', 9: 'd', 12: 'd', 14: 'd', 17: 'd', 18: 'd', 29: 'd', 22: 's', 27: 's',
                23: 'doubles'},
    'key': {0: 's', 1: 's', 2: 's'},
    'doubles': {-1: 'i'},
    'information': {0: 'i', 1: 'spec'},
    'state': {},
    'direct': {0: 'i', 15: 'i', 10: 'd', 14: 'd'},
    'peer': {2: 's', 13: 'i', 14: 'i', 15: 'window'},
    'window': {0: 'i', 1: 'i', 2: 'i'},
    'datarequest': {6: 'i', 7: 'i', 9: 'request'},
    'request': {0: 'i', 1: 'i', 2: 'i', 3: 'i', 4: 'i', 5: 'bytes', 6: 'bytes', 7: 's'},
    'daemon': {0: 'i', 1: 's'},
    'plugin': {0: 's', 1: 's', 2: 'settings'},
    'sweep_plugin': dict([(t, 's') for t in (5, 6, 7, 8, 9, 10, 14, 15, 27, 28)] +
                         [(t, 'd') for t in (11, 12, 13, 19, 20)] +
                         [(t, 'i') for t in (16, 17, 18, 21, 22, 23, 24, 25, 26, 29, 30)]),
    'varonull_plugin': dict([(t, 's') for t in (5, 6, 8, 9, 16, 17)] +
                            [(t, 'd') for t in (7, 11, 12)] +
                            [(t, 'i') for t in (10, 13, 14, 15)]),
    'mode': {0: 's', 1: 's'},
    'caltables': {},
    'caltable': {0: 's', 1: 's', 2: 's', 3: 'i', 4: 'i', 5: 'calrows'},
    'calrows': {-1: 'i', -2: 'i'},
    'calrow': {},
    'calentry': {0: 's', 1: 's', 2: 's'},
    'calclasses': {},
    'calclass': {0: 's', 1: 's', 2: 'calfields', 3: 's'},
    'calfields': {-1: 'i'},
    'calactive': {0: 's', 1: 'i'},
}
# The level a frame's payload starts at, by message type.
TOP = {9: 'config', 5: 'file', 6: 'file', 41: 'console', 8: 'spec', 2: 'peer', 20: 'datarequest',
       25: 'daemon', 31: 'plugin', 32: 'mode', 37: 'information', 40: 'state'}
# What an item is when its level does not name its tag.
DEFAULTS = {'scope': 'i', 'state': 'i', 'doubles': 'd', 'modes': 'opmode', 'plugins': 'key',
            'texts': 's', 'schemelist': 'scheme', 'inputs': 'input', 'caltables': 'caltable',
            'calrows': 'calrow', 'calrow': 'calentry', 'calclasses': 'calclass', 'calfields': 'calentry'}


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
    listed = items(buf)
    for tag, b in listed:
        kind = LEVELS[level].get(tag, DEFAULTS.get(level, 'bytes'))
        if level == 'direct' and tag not in LEVELS['direct']:
            kind = 'empty'
        if kind == 'settings':
            # A plug-in's settings read as the type named beside them.
            kind = next((v.decode('latin-1') for t, v in listed if t == 1), '')
            if kind not in LEVELS:
                kind = 'bytes'
        pad = '  ' * depth
        if kind == 'i':
            if len(b) != 4:
                raise ValueError('item %d: %d bytes for an int32' % (tag, len(b)))
            lines.append('%s%d int %d' % (pad, tag, struct.unpack('<i', b)[0]))
        elif kind == 'd':
            if len(b) != 8:
                raise ValueError('item %d: %d bytes for a double' % (tag, len(b)))
            lines.append('%s%d double %r' % (pad, tag, struct.unpack('<d', b)[0]))
        elif kind == 'x':
            if len(b) != 10:
                raise ValueError('item %d: %d bytes for an extended real' % (tag, len(b)))
            lines.append('%s%d ext %r' % (pad, tag, ext(b)))
        elif kind == 's':
            lines.append('%s%d text %r' % (pad, tag, b.decode('latin-1')))
        elif kind == 'empty':
            if b:
                raise ValueError('item %d: %d bytes where none belong' % (tag, len(b)))
            lines.append('%s%d empty' % (pad, tag))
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
            show(payload, TOP.get(mtype, 'message'), 1, lines)
            p += 22 + ln
    print('\n'.join(lines))


main()
