"""The engine's TCP protocol as the outside clients in this folder speak it, written from the
README's protocol section with the standard library only: frames, item lists, the validation
answer, a headless engine started on a free port of 127.0.0.1, and the checks' tally."""

import signal
import struct
import subprocess
import tempfile
import threading
import time

HEADER = struct.Struct("<2siiiii")  # marker, type, error code, length, window handle, request tag

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def i32(v):
    return struct.pack("<i", v)


def items(pairs, own=0):
    """(tag, bytes) pairs as an item list with its own tag (0 for a message's)."""
    body = b"".join(struct.pack("<ii", tag, len(v)) + v for tag, v in pairs)
    return struct.pack("<ii", own, len(body)) + body


def pairs(payload):
    """An item list as (tag, bytes) pairs in order; a cut item ends the list."""
    out = []
    if len(payload) < 8:
        return out
    _, size = struct.unpack_from("<ii", payload)
    pos, end = 8, min(len(payload), 8 + size)
    while pos + 8 <= end:
        tag, n = struct.unpack_from("<ii", payload, pos)
        pos += 8
        if n < 0 or pos + n > end:
            break
        out.append((tag, payload[pos:pos + n]))
        pos += n
    return out


def unpack(payload):
    """An item list as a dictionary from each tag to its first item."""
    out = {}
    for tag, value in pairs(payload):
        out.setdefault(tag, value)
    return out


def item(payload, tag):
    return unpack(payload).get(tag)


def frame(kind, payload=b"", tag=0, marker=b"BE", length=None):
    n = len(payload) if length is None else length
    return HEADER.pack(marker, kind, 0, n, 0, tag) + payload


def answer(challenge):
    x = (challenge & 0xFFFFFFFF) ^ 0x5A3C96E1
    x = ((x << 7) | (x >> 25)) & 0xFFFFFFFF
    x = (x * 0x9E3779B1) & 0xFFFFFFFF
    return x - (1 << 32) if x & 0x80000000 else x


class Engine:
    """A corvane-engine on a free port over a folder (a new temporary one when none is given);
    its printed log is collected."""

    def __init__(self, path, folder=None, password_file=None, stop_seconds=20):
        self.folder = folder or tempfile.mkdtemp(prefix="engine-peer-")
        self.stop_seconds = stop_seconds
        args = [path, "--folders", self.folder, "--port", "0"]
        if password_file:
            args += ["--password-file", password_file]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("listening on 127.0.0.1:"):
            raise RuntimeError("the engine did not start: " + line)
        self.port = int(line.strip().rsplit(":", 1)[1])
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._collect, daemon=True).start()

    def _collect(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def all_lines(self):
        with self.lock:
            return list(self.lines)

    def saw(self, text, timeout=3):
        end = time.monotonic() + timeout
        while True:
            with self.lock:
                if any(text in line for line in self.lines):
                    return True
            if time.monotonic() >= end:
                return False
            time.sleep(0.02)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(self.stop_seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            rc = None
        check(rc == 0, "the engine ends cleanly on SIGTERM (status %s)" % rc)
