#!/usr/bin/env python3
"""Decodes a folder listing the engine sent (one frame: the 22-byte header, then the payload),
written from the item layout with the standard library only, and prints the request tag and one
line per entry, "name|description|attributes". Exit status 1 when the frame or its list does not
hold together."""

import struct
import sys

HEADER = struct.Struct("<2siiiii")  # marker, type, error code, length, handle, request tag
FTP_DIR = 11


def items(data):
    """The (tag, bytes) items of a packed list: its own tag and size, then tag, size, bytes."""
    if len(data) < 8:
        raise ValueError("list shorter than its head")
    _, size = struct.unpack_from("<ii", data)
    if size < 0 or 8 + size > len(data):
        raise ValueError("list size past its bytes")
    pos, end, out = 8, 8 + size, []
    while pos < end:
        tag, n = struct.unpack_from("<ii", data, pos)
        pos += 8
        if n < 0 or pos + n > end:
            raise ValueError("item size past the list")
        out.append((tag, data[pos:pos + n]))
        pos += n
    return out


def main(path):
    with open(path, "rb") as f:
        frame = f.read()
    marker, kind, _, length, _, tag = HEADER.unpack_from(frame)
    payload = frame[HEADER.size:]
    if marker != b"BE" or kind != FTP_DIR or length != len(payload):
        print("bad frame", file=sys.stderr)
        return 1
    listing = items(payload)
    count = [struct.unpack("<i", v)[0] for t, v in listing if t == 0]
    entries = [v for t, v in listing if t == 1]
    if count != [len(entries)]:
        print("count %r for %d entries" % (count, len(entries)), file=sys.stderr)
        return 1
    print("tag=%d" % tag)
    for entry in entries:
        fields = dict(items(entry))
        name = fields[0].decode()
        description = fields[4].decode()
        attributes = struct.unpack("<i", fields[2])[0]
        print("%s|%s|%d" % (name, description, attributes))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
