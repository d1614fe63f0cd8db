#!/usr/bin/python3
"""Reference values for the reference data window's tables, from third-party packages.

Reads the isotope fixture (Z and A in its first two columns) and prints, one line each,
    Z A abundance
with the natural abundance in percent from periodictable (IUPAC 1997; 0 for isotopes not found
in nature), then the line
    muN/h <Hz/T>
with the nuclear magneton over Planck's constant from scipy.constants (CODATA 2018).
"""
import sys

import periodictable
from scipy.constants import physical_constants as pc


def main(path):
    for line in open(path):
        if not line.strip() or line.startswith('#'):
            continue
        z, a = (int(f) for f in line.split('\t')[:2])
        el = periodictable.elements[z]
        ab = el[a].abundance if a in el.isotopes else 0.0
        print(z, a, repr(float(ab)))
    print('muN/h', repr(pc['nuclear magneton in MHz/T'][0] * 1e6))


if __name__ == '__main__':
    main(sys.argv[1])
