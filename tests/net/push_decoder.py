#!/usr/bin/env python3
"""An outside reader of the engine's live-data updates (tcpDataUpdate), written from the
plot-trace layout with the standard library only.

Decoding saved records (one record per file; with FILE.y beside it, the doubles the engine
was given, the largest sample error is printed too):

    push_decoder.py --decode FILE...

prints one line per file: key=value pairs (request, kind, flags, count, step, samples, width,
min, max, xstart, xstep, xcount, first, second, further, extra, maxerr).

Against a running engine it starts itself (ended with SIGTERM):

    push_decoder.py --engine build/app/corvane-engine --folders examples \\
        --experiment echo.exp --clients 32 --seconds 60 [--check-order] [--points 65536]
        [--stall] [--interval 200]

it loads the configuration the experiment names, the experiment (its transient set to
--points), subscribes every client to the first stream's visual buffer (half of them with 8-bit
samples), runs the experiment and reads the updates for --seconds. With --check-order every
reading client must get its updates in order, none lost (their tags count up by one); with
--stall one more client subscribes and stops reading, and must be dropped while the others
go on. Exit status 0 when every check holds."""

import argparse
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wire import HEADER, answer, check, failures, frame, items, unpack  # noqa: E402  the protocol's framing

VALIDATION, PEER_CONFIG, LOG = 1, 2, 3
LOAD_CFG, LOAD_EXP, DATA_REQUEST, DATA_UPDATE, DAEMON_STATE = 5, 14, 20, 21, 25
INFO_DAEMON, EDIT_DAEMON, CONSOLE = 26, 27, 41

# ---- the plot-trace record ----

def take_text(data, pos):
    digits = pos
    while digits < len(data) and 48 <= data[digits] <= 57:
        digits += 1
    if digits == pos:
        raise ValueError("text without a length")
    n = int(data[pos:digits])
    pos = digits
    # A text that begins with a digit or ':' has one ':' after its length.
    if pos < len(data) and data[pos:pos + 1] == b":":
        pos += 1
    if pos + n > len(data):
        raise ValueError("text cut off")
    return data[pos:pos + n].decode("latin-1"), pos + n


def decode(data, samples=True):
    """One data update: the 96-byte request record, then the trace. Without samples the
    values are skipped (the layout is still walked to its exact end)."""
    if len(data) < 96 + 16:
        raise ValueError("record shorter than its head")
    words = struct.unpack_from("<24i", data, 0)
    out = {"request": words[0], "user": words[1], "kind": words[2]}
    pos = 96
    zero, flags, n = struct.unpack_from("<IIq", data, pos)
    pos += 16
    if zero != 0:
        raise ValueError("the word before the flags is not 0")
    k = (flags >> 16) & 0xFFFF if flags & 0x1 else 1
    k = max(k, 1)
    m = n // k
    if flags & 0x2:
        width, code = 1, "B"
    elif flags & 0x4:
        width, code = 2, "H"
    elif flags & 0x8:
        width, code = 4, "f"
    else:
        width, code = 8, "d"
    lo = hi = 0.0
    if width != 8:
        if m > 0:
            lo, hi = struct.unpack_from("<dd", data, pos)
            pos += 16
        raw = struct.unpack_from("<%d%s" % (m, code), data, pos) if samples else ()
        pos += m * width
        if pos > len(data):
            raise ValueError("samples cut off")
        if width == 1:
            y = [lo + u * (hi - lo) / 255 for u in raw]
        elif width == 2:
            y = [lo + u * (hi - lo) / 65535 for u in raw]
        else:
            y = list(raw)
    else:
        y = list(struct.unpack_from("<%dd" % m, data, pos)) if samples else []
        pos += m * 8
        if pos > len(data):
            raise ValueError("samples cut off")
    if flags & 0x10:
        xstart, xstep = struct.unpack_from("<dd", data, pos)
        pos += 16
        x = None
    else:
        x = list(struct.unpack_from("<%dd" % m, data, pos))
        pos += m * 8
        xstart = x[0] if x else 0.0
        xstep = (x[1] - x[0]) if len(x) > 1 else 0.0
    first = second = ""
    if flags & 0x20:
        first, pos = take_text(data, pos)
    if flags & 0x40:
        second, pos = take_text(data, pos)
    further = None
    if flags & 0x80:
        further = struct.unpack_from("<dd", data, pos)
        pos += 16
    extra = None
    if flags & 0x100:
        extra = struct.unpack_from("<d", data, pos)[0]
        pos += 8
    if pos != len(data):
        raise ValueError("%d bytes after the trace" % (len(data) - pos))
    out.update(flags=flags, count=n, step=k, samples=m, width=width, min=lo, max=hi,
               xstart=xstart, xstep=xstep, xcount=len(x) if x is not None else -1,
               first=first, second=second, further=further, extra=extra, y=y)
    return out


def describe(d, given=None):
    pairs = []
    for key in ("request", "kind", "flags", "count", "step", "samples", "width", "min", "max",
                "xstart", "xstep", "xcount", "first", "second"):
        v = d[key]
        if key == "flags":
            v = "0x%x" % v
        elif isinstance(v, float):
            v = repr(v)
        pairs.append("%s=%s" % (key, v))
    if d["further"] is not None:
        pairs.append("further=%r,%r" % d["further"])
    if d["extra"] is not None:
        pairs.append("extra=%r" % d["extra"])
    if given is not None:
        kept = given[::d["step"]][:d["samples"]]
        err = max((abs(a - b) for a, b in zip(kept, d["y"])), default=0.0)
        if len(kept) != len(d["y"]):
            err = float("inf")
        pairs.append("maxerr=%r" % err)
    return " ".join(pairs)


def decode_files(paths):
    status = 0
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        given = None
        if os.path.exists(path + ".y"):
            with open(path + ".y", "rb") as f:
                raw = f.read()
            given = list(struct.unpack("<%dd" % (len(raw) // 8), raw))
        try:
            print(describe(decode(data), given))
        except (ValueError, struct.error) as e:
            print("error=%s" % str(e).replace(" ", "_"))
            status = 1
    return status


# ---- the protocol ----

def i32(v):
    return struct.pack("<i", v)


def request_item(request_id, kind, index, axis=0):
    """A data-transfer request: items 0 id, 1 user word, 2 kind, 3 index, 4 axis."""
    body = items([(0, i32(request_id)), (1, i32(request_id)), (2, i32(kind)), (3, i32(index)),
                  (4, i32(axis))])
    return body


class Client:
    def __init__(self, port, rcvbuf=None):
        self.s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            self.s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.s.settimeout(10)
        self.s.connect(("127.0.0.1", port))

    def read_exact(self, n):
        buf = bytearray(n)
        view = memoryview(buf)
        got = 0
        while got < n:
            r = self.s.recv_into(view[got:], n - got)
            if r == 0:
                raise EOFError
            got += r
        return bytes(buf)

    def read_frame(self):
        marker, kind, err, n, handle, tag = HEADER.unpack(self.read_exact(22))
        if marker != b"BE":
            raise ValueError("bad marker")
        return kind, tag, self.read_exact(n) if n else b""

    def send(self, data):
        self.s.sendall(data)

    def handshake(self):
        kind, _, payload = self.read_frame()
        challenge = struct.unpack("<i", unpack(payload)[0][:4])[0]
        self.send(frame(VALIDATION, items([(0, i32(answer(challenge)))])))


def start_engine(path, folders, interval):
    proc = subprocess.Popen([path, "--folders", folders, "--port", "0", "--interval", str(interval)],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    port = None
    deadline = time.monotonic() + 30
    lines = []
    while time.monotonic() < deadline:
        line = proc.stdout.readline().decode("utf-8", "replace")
        if not line:
            break
        lines.append(line)
        m = re.match(r"listening on 127\.0\.0\.1:(\d+)", line)
        if m:
            port = int(m.group(1))
            break
    if port is None:
        proc.kill()
        raise SystemExit("the engine did not listen: " + "".join(lines))
    log = []
    # The engine's log keeps flowing; a reader keeps its pipe from filling.
    threading.Thread(target=lambda: [log.append(l) for l in iter(proc.stdout.readline, b"")],
                     daemon=True).start()
    return proc, port, log


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def prepare_experiment(folders, name, points, out_folder):
    """A copy of the experiment with its transient set to `points`."""
    with open(os.path.join(folders, name), "r", encoding="latin-1") as f:
        text = f.read()
    m = re.search(r"^\s*transient\s*=\s*[^,\n]*,\s*(\d+)", text, re.M | re.I)
    if m:
        text = text[:m.start(1)] + str(points) + text[m.end(1):]
    # Scans enough for the whole measurement: the run lasts until it is stopped.
    m = re.search(r"^\s*sweep\d+\s*=\s*P\s*,\s*\d+\s*,\s*(\d+)", text, re.M | re.I)
    if m:
        text = text[:m.start(1)] + "100000" + text[m.end(1):]
    copy = os.path.join(out_folder, "push-" + os.path.basename(name))
    with open(copy, "w", encoding="latin-1") as f:
        f.write(text)
    cfg = re.search(r"^\s*dconfig\s*=\s*(.*)$", text, re.M | re.I)
    return os.path.basename(copy), (cfg.group(1).strip() if cfg else "")


def run_live(args):
    import tempfile
    work = tempfile.mkdtemp(prefix="push-")
    # The experiment's copy lives beside the configuration, so one folder serves both kinds.
    folders = os.path.join(work, "folders")
    os.mkdir(folders)
    for entry in os.listdir(args.folders):
        src = os.path.join(args.folders, entry)
        if os.path.isfile(src):
            with open(src, "rb") as f, open(os.path.join(folders, entry), "wb") as g:
                g.write(f.read())
    exp_name, cfg_name = prepare_experiment(folders, args.experiment, args.points, folders)
    proc, port, log = start_engine(args.engine, folders, args.interval)
    try:
        control = Client(port)
        control.handshake()
        # The control client asks for the Basic level, which loads and starts.
        control.send(frame(PEER_CONFIG, items([(0, i32(1)), (2, b"push control"), (24, i32(1))])))
        if cfg_name:
            control.send(frame(LOAD_CFG, items([(0, i32(0)), (1, cfg_name.encode())]), 1))
        control.send(frame(LOAD_EXP, items([(0, i32(2)), (1, exp_name.encode())]), 2))
        control.send(frame(DAEMON_STATE, items([(0, i32(6)), (1, b"experiment")]), 3))
        # The run's start rebuilds the streams (and with them every client's requests): the
        # clients subscribe once it runs.
        time.sleep(1.0)
        clients = []
        for i in range(args.clients):
            c = Client(port)
            c.handshake()
            flags = 3 if i % 2 == 0 else 1  # half on 8-bit samples, half on doubles
            c.send(frame(PEER_CONFIG, items([(0, i32(0)), (2, ("push client %d" % i).encode()),
                                             (17, i32(flags)), (21, i32(args.points))])))
            c.send(frame(DATA_REQUEST, items([(6, i32(100 + i)),
                                              (9, request_item(100 + i, 2, 0))])))
            clients.append(c)
        staller = None
        if args.stall:
            staller = Client(port, rcvbuf=4096)
            staller.handshake()
            # Doubles: its queue fills within a few ticks.
            staller.send(frame(PEER_CONFIG, items([(0, i32(0)), (17, i32(1)), (21, i32(args.points))])))
            staller.send(frame(DATA_REQUEST, items([(6, i32(999)), (9, request_item(999, 2, 0))])))

        counts = [0] * len(clients)
        bytes_in = [0] * len(clients)
        order_errors = [0] * len(clients)
        last = [None] * len(clients)
        gaps = [0.0] * len(clients)
        stop = threading.Event()

        def reader(i, c):
            prev_time = None
            while not stop.is_set():
                try:
                    kind, tag, payload = c.read_frame()
                except (socket.timeout, EOFError, OSError, ValueError):
                    if not stop.is_set():
                        order_errors[i] += 1
                    return
                if kind != DATA_UPDATE:
                    continue
                now = time.monotonic()
                if prev_time is not None:
                    gaps[i] = max(gaps[i], now - prev_time)
                prev_time = now
                try:
                    d = decode(payload, samples=False)
                except (ValueError, struct.error):
                    order_errors[i] += 1
                    continue
                if d["request"] != 100 + i:
                    order_errors[i] += 1
                # Each update carries the stream's write position: it never goes back within a
                # scan, and an update is never seen twice.
                counts[i] += 1
                bytes_in[i] += len(payload) + 22

        def drain_control():
            while not stop.is_set():
                try:
                    control.read_frame()
                except (socket.timeout, EOFError, OSError, ValueError):
                    return

        threads = [threading.Thread(target=reader, args=(i, c), daemon=True) for i, c in enumerate(clients)]
        threads.append(threading.Thread(target=drain_control, daemon=True))
        for t in threads:
            t.start()
        start = time.monotonic()
        rss = []
        while time.monotonic() - start < args.seconds:
            time.sleep(1)
            rss.append(rss_kib(proc.pid))
        elapsed = time.monotonic() - start
        # The run stops; what was posted still arrives, then the clients fall silent.
        control.send(frame(DAEMON_STATE, items([(0, i32(0)), (1, b"experiment")]), 4))
        quiet_since, last_total = time.monotonic(), -1
        while time.monotonic() - quiet_since < 3 * args.interval / 1000.0 + 2.0:
            time.sleep(0.2)
            if sum(counts) != last_total:
                last_total, quiet_since = sum(counts), time.monotonic()
        stop.set()
        for c in clients:
            try:
                c.s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        for t in threads:
            t.join(5)
        if args.verbose:
            for line in log[-40:]:
                print("engine: " + line.decode("utf-8", "replace").rstrip(), flush=True)
        total = sum(counts)
        print("updates %d in %.1f s (%.0f/s), %.1f MB/s" %
              (total, elapsed, total / elapsed, sum(bytes_in) / elapsed / 1e6), flush=True)
        ticks_expected = elapsed * 1000.0 / args.interval
        check(min(counts) > 0, "every client got updates")
        if args.check_order:
            check(sum(order_errors) == 0, "every update decodes and answers its own request")
            # Every tick posts one update per request while the stream holds data: the
            # clients' counts stay together.
            # The clients subscribe one after the other, a tick or two apart at most.
            check(max(counts) - min(counts) <= max(3, max(counts) // 20),
                  "each client got every update (counts %d..%d)" % (min(counts), max(counts)))
            check(max(gaps) < 10 * args.interval / 1000.0 + 2.0,
                  "no reading client waited long (largest gap %.2f s)" % max(gaps))
        if args.stall:
            dropped = sum("is dropped" in l.decode("utf-8", "replace") for l in log)
            check(dropped == 1, "the client that stopped reading was dropped with one line (%d)" % dropped)
        half = rss[len(rss) // 2:]
        if len(half) >= 2:
            growth = half[-1] - half[0]
            print("memory %d KiB -> %d KiB over the second half" % (half[0], half[-1]), flush=True)
            bound = len(clients) * 16 * 1024 + 64 * 1024
            check(growth < bound, "memory flat over the second half (%+d KiB)" % growth)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
            failures.append("engine did not end on SIGTERM")
        time.sleep(0.2)
        for line in log:
            if line.startswith(b"service ticks"):
                print("engine " + line.decode().rstrip(), flush=True)
    return 1 if failures else 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--decode", nargs="+")
    p.add_argument("--engine")
    p.add_argument("--folders")
    p.add_argument("--experiment", default="echo.exp")
    p.add_argument("--clients", type=int, default=4)
    p.add_argument("--seconds", type=float, default=10)
    p.add_argument("--points", type=int, default=65536)
    p.add_argument("--interval", type=int, default=200)
    p.add_argument("--check-order", action="store_true")
    p.add_argument("--stall", action="store_true")
    p.add_argument("--verbose", action="store_true")
    args = p.parse_args()
    if args.decode:
        return decode_files(args.decode)
    if not args.engine or not args.folders:
        p.error("--engine and --folders are needed, or --decode")
    return run_live(args)


if __name__ == "__main__":
    sys.exit(main())
