#!/usr/bin/python3
"""INI interop with Python's configparser.

  ini_configparser.py dump FILE   print every value as "section<US>key<US>value" lines
  ini_configparser.py write FILE  write a sample store with CRLF line ends
"""
import configparser
import sys

US = "\x1f"


def parser():
    p = configparser.RawConfigParser(strict=False, interpolation=None)
    p.optionxform = str  # keep the key case
    return p


def dump(path):
    p = parser()
    with open(path, encoding="utf-8", newline="") as f:
        p.read_file(f)
    out = sys.stdout
    for section in p.sections():
        for key, value in p.items(section, raw=True):
            out.write(f"{section}{US}{key}{US}{value}\n")


def write(path):
    p = parser()
    p["General"] = {
        "Name": "Echo detected FID",
        "Commands": "p0 p1 d0 ",
        "Delay": "12.3 ms",
        "Enabled": "1",
        "Comment": "*****",
        "Comment_0": "*two stars ** inside*",
        "Comment_1": "*****",
    }
    p["Lines"] = {"memo": "**T**", "memo_0": "first line", "memo_1": "  second", "memo_2": "*****"}
    with open(path, "w", encoding="utf-8", newline="\r\n") as f:
        p.write(f)


if __name__ == "__main__":
    {"dump": dump, "write": write}[sys.argv[1]](sys.argv[2])
