#!/usr/bin/env python3
"""Print selected keys of a spectrometer configuration, as Python's configparser reads it.

Usage: read_cfg_sections.py FILE SECTION:KEY ...
Each argument gives one output line: SECTION:KEY=value, or SECTION:KEY missing.
"""
import configparser
import sys

cp = configparser.RawConfigParser(strict=False, interpolation=None)
cp.optionxform = str
cp.read(sys.argv[1], encoding='latin-1')
for arg in sys.argv[2:]:
    section, key = arg.split(':', 1)
    if cp.has_option(section, key):
        print(f'{arg}={cp.get(section, key)}')
    else:
        print(f'{arg} missing')
