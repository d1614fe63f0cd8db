#!/usr/bin/python3
"""Reads a MAT v5 experiment export with scipy.io.

usage: read_mat.py FILE

Prints, one line each:
  variables <name> <name> ...          in file order (scipy.io.whosmat)
  text <variable>.<field> <repr>       every text field of a one-element structure
  text <variable> <repr>               every character variable
  device <device>.<property> <repr>    the structures inside "DeviceSettings"
  streams <shape>                      the shape of the "Streams" structure array
  stream <i> <field> <repr>            its text fields
  data <i> <dtype> <shape> v...        its data, flattened in column-major (MATLAB) order
"""
import sys

import numpy as np
import scipy.io


def text(v):
    return str(v[0]) if v.size else ""


def main(path):
    print("variables " + " ".join(name for name, _, _ in scipy.io.whosmat(path)))
    m = scipy.io.loadmat(path)
    for name in m:
        if name.startswith("__"):
            continue
        v = m[name]
        if v.dtype.kind == "U":
            print("text %s %r" % (name, text(v)))
        elif name == "DeviceSettings":
            s = v[0, 0]
            for device in v.dtype.names or ():
                inner = s[device][0, 0]
                for prop in inner.dtype.names or ():
                    print("device %s.%s %r" % (device, prop, text(inner[prop])))
        elif name == "Streams":
            print("streams %s" % (v.shape,))
            for i in range(v.size):
                e = v[0, i]
                for field in v.dtype.names:
                    if field == "data":
                        d = e[field]
                        flat = d.flatten(order="F")
                        print("data %d %s %s %s" % (i, d.dtype, d.shape, " ".join(repr(float(x)) for x in flat)))
                    else:
                        print("stream %d %s %r" % (i, field, text(e[field])))
        elif v.dtype.names is not None:
            if v.shape != (1, 1):
                print("shape %s %s" % (name, v.shape))
            for field in v.dtype.names:
                print("text %s.%s %r" % (name, field, text(v[0, 0][field])))


if __name__ == "__main__":
    main(sys.argv[1])
