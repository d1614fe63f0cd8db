#!/usr/bin/env python3
"""MAT-file interop for the MAT store.

  mat_header.py write FILE   write an experiment header as SciPy writes it
  mat_header.py write-compressed FILE   the same, every variable compressed
  mat_header.py read FILE    print what an exported file holds, one line a value
  mat_header.py texts FILE   print each text variable: name, character count, UTF-8 bytes in hex
                             (of a long text the first and last 16)
"""
import sys

import numpy as np
import scipy.io


def write(path, compressed=False):
    scipy.io.savemat(path, {
        'general': {'version': '1.1', 'name': 'echo decay', 'tformat': '2'},
        'program': 'detect ch1;\nwait 1us;\n',
        'sweep': {'transient': 'x;1024;1', 'sweep0': 'time;10;2'},
        'numbers': {'array': np.arange(4.0), 'text': 'abc'},
    }, format='5', do_compression=compressed)


def write_compressed(path):
    write(path, True)


def read(path):
    m = scipy.io.loadmat(path)
    g = m['general'][0, 0]
    print('general.name', str(g['name'][0]))
    print('general.tformat', str(g['tformat'][0]))
    print('text', repr(str(m['text'][0]) if m['text'].size else ''))
    s = m['Streams']
    print('Streams', s.shape)
    d = s[0, 0]['data']
    print('data', d.dtype, d.shape, float(d[1, 2]))
    dev = m['DeviceSettings'][0, 0]['Field'][0, 0]
    print('DeviceSettings.Field.B0', str(dev['B0'][0]))
    info = m['sample_info'][0, 0]
    print('sample_info.Sample', str(info['Sample'][0]))


def texts(path):
    m = scipy.io.loadmat(path)
    for name in sorted(k for k in m if not k.startswith('__')):
        v = m[name]
        text = str(v[0]) if v.size else ''
        data = text.encode('utf-8')
        # a long text shows its two ends
        print(name, len(text), (data if len(data) <= 64 else data[:16] + data[-16:]).hex())


if __name__ == '__main__':
    {'write': write, 'write-compressed': write_compressed, 'read': read, 'texts': texts}[sys.argv[1]](sys.argv[2])
