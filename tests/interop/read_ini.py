#!/usr/bin/env python3
"""Read an INI file with Python's configparser and print every value as section|key|value.

RawConfigParser with strict=False and the key case kept: the reading a third-party tool does.
"""
import configparser
import sys


def main():
    cp = configparser.RawConfigParser(strict=False, interpolation=None)
    cp.optionxform = str
    with open(sys.argv[1], encoding='latin-1') as f:
        cp.read_file(f)
    for section in cp.sections():
        for key, value in cp.items(section):
            print(f'{section}|{key}|{value}')


if __name__ == '__main__':
    main()
