#!/usr/bin/python3
"""A TDMS 2.0 reader written from the published file format, for checking our TDMS files.

usage: read_tdms.py FILE [--complete-only] [--last-listing]

Prints one line per item, in file order:
  segment <i> at <offset> toc <mask> version <v> next <offset> raw <offset> objects <n>
  object <path> raw none|same|<type>,<dimension>,<count> properties <n>
  property <name> <type> <value>
  data <path> <type> <count> <v0> <v1> ...
  end <segments> <bytes>
A time stamp prints as "<fraction>:<seconds>"; strings as Python repr.

Layout of a segment (all little-endian):
  lead-in (28 bytes): b"TDSm", u32 table of contents, u32 version, u64 next segment offset,
    u64 raw data offset; both offsets count from the end of the lead-in
  meta data (ToC bit 1<<1): u32 object count, then per object: string path, u32 raw data
    index (0xFFFFFFFF no raw data, 0x00000000 as in the previous segment, else its length
    followed by u32 type, u32 dimension, u64 value count [, u64 byte size for strings]),
    u32 property count, per property string name, u32 type, value
  raw data (ToC bit 1<<3): chunks of the objects' values in object order
Exits with status 1 and a message on anything malformed. With --complete-only a last segment
that runs past the end of the file (a writer that was killed) ends the reading with a line
  truncated <offset> <bytes>
instead.
With --last-listing each segment also ends with the properties a reader that keeps only the
last listing of an object within a segment (as common TDMS readers do) is left with:
  kept <path> <name> <type> <value>
"""
import struct
import sys

TYPES = {
    0x01: ("i8", "<b", 1), 0x02: ("i16", "<h", 2), 0x03: ("i32", "<i", 4), 0x04: ("i64", "<q", 8),
    0x05: ("u8", "<B", 1), 0x06: ("u16", "<H", 2), 0x07: ("u32", "<I", 4), 0x08: ("u64", "<Q", 8),
    0x09: ("single", "<f", 4), 0x0A: ("double", "<d", 8), 0x20: ("string", None, 0),
    0x21: ("bool", "<B", 1), 0x44: ("time", None, 16),
}


class Malformed(Exception):
    pass


class Reader:
    def __init__(self, data, at, end):
        self.data, self.at, self.end = data, at, end

    def take(self, n):
        if self.at + n > self.end:
            raise Malformed("read of %d bytes at %d passes %d" % (n, self.at, self.end))
        b = self.data[self.at:self.at + n]
        self.at += n
        return b

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def string(self):
        return self.take(self.u32()).decode("utf-8")

    def value(self, t):
        if t not in TYPES:
            raise Malformed("unknown data type 0x%x" % t)
        name, fmt, size = TYPES[t]
        if name == "string":
            return repr(self.string())
        if name == "time":
            fraction, seconds = struct.unpack("<Qq", self.take(16))
            return "%d:%d" % (fraction, seconds)
        return repr(struct.unpack(fmt, self.take(size))[0])


def main(path, complete_only=False, last_listing=False):
    data = open(path, "rb").read()
    out = []
    at, index = 0, 0
    previous = {}
    while at < len(data):
        if complete_only and len(data) - at < 28:
            out.append("truncated %d %d" % (at, len(data) - at))
            break
        lead = Reader(data, at, len(data))
        if lead.take(4) != b"TDSm":
            raise Malformed("no lead-in at %d" % at)
        toc, version = lead.u32(), lead.u32()
        next_off, raw_off = lead.u64(), lead.u64()
        meta_start = at + 28
        seg_end = meta_start + next_off
        if complete_only and seg_end > len(data) and raw_off <= next_off:
            out.append("truncated %d %d" % (at, len(data) - at))
            break
        if seg_end > len(data) or raw_off > next_off:
            raise Malformed("segment %d offsets %d/%d outside the file" % (index, next_off, raw_off))
        r = Reader(data, meta_start, meta_start + raw_off)
        objects = []
        listed = {}
        count = r.u32() if toc & 2 else 0
        out.append("segment %d at %d toc %d version %d next %d raw %d objects %d"
                   % (index, at, toc, version, next_off, raw_off, count))
        for _ in range(count):
            p = r.string()
            idx = r.u32()
            if idx == 0xFFFFFFFF:
                raw, desc = None, "none"
            elif idx == 0:
                raw, desc = previous.get(p), "same"
                if raw is None:
                    raise Malformed("object %s repeats an index it never had" % p)
            else:
                start = r.at
                t, dim, n = r.u32(), r.u32(), r.u64()
                if t == 0x20:
                    r.u64()
                if r.at - start != idx - 4:
                    raise Malformed("raw data index of %s has length %d" % (p, idx))
                if dim != 1:
                    raise Malformed("dimension %d" % dim)
                raw, desc = (t, n), "%s,%d,%d" % (TYPES[t][0], dim, n)
            previous[p] = raw
            nprops = r.u32()
            out.append("object %s raw %s properties %d" % (p, desc, nprops))
            listed.pop(p, None)  # a later listing replaces the earlier one, and comes last
            listed[p] = []
            for _ in range(nprops):
                name = r.string()
                t = r.u32()
                text = "%s %s %s" % (name, TYPES.get(t, ("0x%x" % t,))[0], r.value(t))
                out.append("property " + text)
                listed[p].append(text)
            if raw is not None:
                objects.append((p, raw))
        if r.at != meta_start + raw_off:
            raise Malformed("segment %d meta data ends at %d, raw data offset says %d"
                            % (index, r.at, meta_start + raw_off))
        d = Reader(data, meta_start + raw_off, seg_end)
        chunk = sum(n * TYPES[t][2] for _, (t, n) in objects)
        if objects and toc & 8:
            if chunk == 0 or (seg_end - d.at) % chunk:
                raise Malformed("raw data of %d bytes is not whole chunks of %d" % (seg_end - d.at, chunk))
            while d.at < seg_end:
                for p, (t, n) in objects:
                    name, fmt, size = TYPES[t]
                    vals = struct.unpack("<%d%s" % (n, fmt[1]), d.take(n * size))
                    out.append("data %s %s %d %s" % (p, name, n, " ".join(repr(v) for v in vals)))
        elif seg_end != d.at:
            raise Malformed("segment %d has %d bytes of raw data nobody announced" % (index, seg_end - d.at))
        if last_listing:
            for p, props in listed.items():
                out.extend("kept %s %s" % (p, text) for text in props)
        at = seg_end
        index += 1
    out.append("end %d %d" % (index, len(data)))
    print("\n".join(out))


if __name__ == "__main__":
    try:
        main(sys.argv[1], "--complete-only" in sys.argv[2:], "--last-listing" in sys.argv[2:])
    except (Malformed, struct.error, UnicodeDecodeError) as e:
        print("malformed: %s" % e, file=sys.stderr)
        sys.exit(1)
