#!/usr/bin/python3
"""Writes a saved experiment, header and binary data, independently of the C++ code.

usage: write_experiment.py BASE FLOAT_FLAG POINTS SWEEP [mat]

BASE.exp is the INI-style header: a transient axis of POINTS points recording the two
streams "a" and "b", an X axis of SWEEP points stepping the parameter B0, stream names
Re, Im, units V, mV, dwell times 2 us and 1 ns, a two-line program with blank lines
around it, scope, pack, warm-up, one device section and sample information.
BASE.d01 holds both streams (rank 2, POINTS x SWEEP) in the layout of write_d01.py.
With "mat", BASE.mat is written too: the same header as MATLAB structures through
scipy.io.savemat (a section is a structure, a key a character field; the program is one
character variable with its lines joined by line feeds; the variable sections are named
"acquisition" and "parameters").
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import write_d01  # noqa: E402


def header(points, sweep):
    return [
        ("general", [("version", "1.1"), ("demon", "python"), ("name", "Python experiment"),
                     ("normalized", "false"), ("tformat", "2"), ("stream_axis", "2048"),
                     ("no_auto_save", "1")]),
        ("text", []),
        ("sweep", [("transient", "T,%d,1,a,b" % points), ("sweep0", "X,%d,1,B0" % sweep),
                   ("sweep1", "P,1,1")]),
        ("aquisition", [("a", ";a;Unknown device"), ("b", ";a;Unknown device")]),
        ("params", [("B0", "3400 G;p;Unknown device")]),
        ("decision", []),
        ("streams", [("names", "Re, Im"), ("units", "V, mV"), ("dwelltime", "2 us, 1 ns"),
                     ("triggers", "1"), ("scans", "3, 4")]),
        ("program", None),
        ("presetup", []), ("postsetup", []), ("eachpoint", []),
        ("scope", [("dfScopeIntWindowPos", "10"), ("dfScopeIntWindowWidth", "20"),
                   ("dfScopeBaselinePos1", "0"), ("dfScopeBaselineWidth1", "5"),
                   ("dfScopeBaselinePos2", "100"), ("dfScopeBaselineWidth2", "6"),
                   ("dfScopeBaselineOpt", "1")]),
        ("pack", [("PackAxis", "2"), ("MaxSeqPerShot", "7")]),
        ("warmup", [("WarmUp", "1"), ("WarmUpScans", "3"), ("WarmUpTime", "1.5 s")]),
        ("Field", [("CenterField", "3400 G"), ("SweepWidth", "100 G")]),
        ("sample_info", []),
        ("exp_info", []),
    ]


PROGRAM = ["", "   ", "pulse 10ns", "detect a", "", ""]


def write_ini(path, sections):
    lines = []
    for name, keys in sections:
        lines.append("[%s]" % name)
        if keys is None:
            lines.extend(PROGRAM)
        else:
            lines.extend("%s = %s" % kv for kv in keys)
        lines.append("")
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


MAT_NAMES = {"aquisition": "acquisition", "params": "parameters"}


def write_mat(path, sections):
    import scipy.io
    data = {}
    for name, keys in sections:
        if keys is None:
            data[name] = "\n".join(PROGRAM)
        elif keys:
            data[MAT_NAMES.get(name, name)] = {k: v for k, v in keys}
    scipy.io.savemat(path, data, format="5")


def main():
    base, flag, points, sweep = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    sections = header(points, sweep)
    write_ini(base + ".exp", sections)
    if len(sys.argv) > 5 and sys.argv[5] == "mat":
        write_mat(base + ".mat", sections)
    parts = [np.array([2, flag], dtype="<i4").tobytes()]
    total = points * sweep
    for _ in range(2):
        parts.append(np.array([2, points, sweep, 1, 1, total], dtype="<i4").tobytes())
    for k in range(2):
        parts.append(write_d01.values(k, total).astype("<f4" if flag == 1 else "<f8").tobytes())
    with open(base + ".d01", "wb") as f:
        f.write(b"".join(parts))


if __name__ == "__main__":
    main()
