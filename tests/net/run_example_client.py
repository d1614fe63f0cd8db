#!/usr/bin/env python3
"""The README's main job run by an independent client over TCP, written from the README's
protocol section with the standard library; numpy and SciPy only check what it received.

    run_example_client.py --engine build/asan/app/corvane-engine --folders DIR --password-file FILE

It sets the access password of a fresh password file, starts the headless engine on a free port
of 127.0.0.1 over a copy of the bundled examples in DIR, logs in at level 1, subscribes, loads
"xband.cfg" and "fieldsweep.exp", asks for the visual buffer of stream 0 as doubles, runs, and
reads the data pushes until "Experiment execution is finished.". The last push must hold what the
engine's own save of the run (".d01" under the data root) holds; a MAT file asked through a
file-save ticket must read in scipy.io.loadmat; a console command is refused at level 1 and runs
at level 3. Exit status 0 when every check holds."""

import argparse
import os
import secrets
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

from wire import HEADER, Engine, answer, check, failures, frame, i32, item, items

(VALIDATION, PEER_CONFIG, LOG, LOAD_CFG, INFO_CFG, LOAD_EXP, INFO_EXP, DATA_UPDATE_REQUEST,
 DATA_UPDATE, DATA_TRANSFER, LOCAL_SAVE, DAEMON_STATE, GENERAL_INFO, CONSOLE) = (
    1, 2, 3, 5, 7, 14, 16, 20, 21, 22, 23, 25, 37, 41)
FINISHED = "Experiment execution is finished."
RECORD = 96  # the data-transfer request record that leads every data push


def plot_trace(payload):
    """The samples (as doubles) and the extra value of a pushed plot trace, from the layout in
    core/PlotTraceStream.h: the 96-byte request record, a zero, the flag word, N, then the
    samples (here 64-bit doubles, no thinning), x, the texts and the extra values."""
    record, rest = payload[:RECORD], payload[RECORD:]
    request_id = struct.unpack_from("<i", record)[0]
    _, flags, n = struct.unpack_from("<iIq", rest)
    pos = 16
    if flags & 0xE:
        raise ValueError("the push is not in doubles (flags 0x%x)" % flags)
    step = (flags >> 16) or 1 if flags & 1 else 1
    m = n // step
    samples = list(struct.unpack_from("<%dd" % m, rest, pos))
    return request_id, flags, samples


# ---- the link ----

class Link:
    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.frames = []  # (type, error code, tag, payload) read but not yet taken
        self.logs = []
        kind, _, _, payload = self._read()
        challenge = struct.unpack("<i", item(payload, 0)[:4])[0]
        self.send(VALIDATION, items([(0, i32(answer(challenge)))]))

    def _exact(self, n, timeout):
        self.s.settimeout(timeout)
        data = b""
        while len(data) < n:
            part = self.s.recv(n - len(data))
            if not part:
                raise EOFError("the engine closed the connection")
            data += part
        return data

    def _read(self, timeout=10):
        marker, kind, err, n, _, tag = HEADER.unpack(self._exact(HEADER.size, timeout))
        payload = self._exact(n, timeout) if n else b""
        if kind == LOG:
            text = item(payload, 1)
            if text is not None:
                self.logs.append(text.decode("utf-8", "replace"))
        return kind, err, tag, payload

    def send(self, kind, payload=b"", tag=0):
        self.s.sendall(frame(kind, payload, tag))

    def wait(self, match, timeout=30):
        """The first frame (type, error, tag, payload) that match accepts; None on a time-out."""
        for i, f in enumerate(self.frames):
            if match(f):
                return self.frames.pop(i)
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                f = self._read(max(0.05, end - time.monotonic()))
            except socket.timeout:
                return None
            if match(f):
                return f
            self.frames.append(f)
        return None

    def wait_log(self, text, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if any(text in line for line in self.logs):
                return True
            self.wait(lambda f: f[0] == LOG and text in (item(f[3], 1) or b"").decode("utf-8", "replace"),
                      timeout=0.2)
        return any(text in line for line in self.logs)

    def close(self):
        self.s.close()


def set_password(engine, password_file, password):
    """Writes the access password's hash into password_file with the engine's own option, which
    reads it twice from standard input and writes it beside the options file it names."""
    options = password_file[:-len(".access")] if password_file.endswith(".access") else password_file
    done = subprocess.run([engine, "--set-access-password", "-I" + options],
                          input=password + "\n" + password + "\n", text=True, capture_output=True, timeout=60)
    return done.returncode == 0 and os.path.exists(options + ".access")


def hash_file(password_file):
    return password_file if password_file.endswith(".access") else password_file + ".access"


def login(link, level, password=None):
    pairs = [(24, i32(level))]
    if password is not None:
        pairs.append((25, password.encode()))
    link.send(PEER_CONFIG, items(pairs))
    reply = link.wait(lambda f: f[0] == PEER_CONFIG and item(f[3], 24) is not None)
    return struct.unpack("<i", item(reply[3], 24)[:4])[0] if reply else None


def scan_count(header):
    """The scans of an experiment header: the repetitions of its "P" (scan) axis."""
    for line in open(header, encoding="utf-8", errors="replace"):
        key, _, value = line.partition("=")
        fields = [f.strip() for f in value.split(",")]
        if key.strip().startswith("sweep") and fields and fields[0].upper() == "P" and len(fields) > 2:
            return int(fields[2])
    return 1


# ---- the job ----

def run(args):
    import numpy as np
    import scipy.io

    folder = args.folders
    for name in ("xband.cfg", "xband.cfp", "fieldsweep.exp"):
        shutil.copy(os.path.join(args.examples, name), folder)
    password = secrets.token_urlsafe(12)
    check(set_password(args.engine, args.password_file, password), "the access password is set")
    engine = Engine(args.engine, folder, hash_file(args.password_file))
    link = None
    try:
        link = Link(engine.port)
        check(login(link, 1) == 1, "logged in at level 1")
        # Everything: log lines, the experiment (256), the daemons (32, 64), broadcasts.
        link.send(PEER_CONFIG, items([(0, i32(0xFFFF))]))

        link.send(LOAD_CFG, items([(0, i32(0)), (1, b"xband.cfg")]))
        check(link.wait(lambda f: f[0] == INFO_CFG) is not None, "the configuration is loaded and sent")
        link.send(LOAD_EXP, items([(0, i32(2)), (1, b"fieldsweep.exp")]))
        check(link.wait(lambda f: f[0] == INFO_EXP) is not None, "the experiment is loaded and sent")

        # One data-transfer request: stream 0's visual buffer (kind 2), samples as doubles.
        # (item 3: the list holds one request; item 9: the request, a nested list with its own
        # tag; item 17: the visual buffers' compression, 0 = all points as doubles)
        request = items([(0, i32(7)), (1, i32(0)), (2, i32(2)), (3, i32(0))], own=9)
        link.send(DATA_UPDATE_REQUEST, items([(17, i32(0)), (3, i32(1)), (9, request)]))

        link.send(DAEMON_STATE, items([(0, i32(6)), (1, b"experiment")]))
        last = None
        pushes = 0
        end = time.monotonic() + 120
        finished = False
        while time.monotonic() < end and not finished:
            f = link.wait(lambda f: f[0] in (DATA_UPDATE, GENERAL_INFO), timeout=max(0.1, end - time.monotonic()))
            if f is None:
                break
            if f[0] == DATA_UPDATE:
                request_id, flags, samples = plot_trace(f[3])
                if request_id == 7:
                    last, pushes = samples, pushes + 1
            elif (item(f[3], 1) or b"").decode("utf-8", "replace") == FINISHED:
                finished = True
        check(finished, "the run ends with \"%s\"" % FINISHED)
        # The push after the end carries the final data.
        f = link.wait(lambda f: f[0] == DATA_UPDATE, timeout=5)
        if f is not None:
            last = plot_trace(f[3])[2]
            pushes += 1
        check(pushes > 0 and last is not None, "the visual buffer of stream 0 was pushed (%d times)" % pushes)

        # The engine saves the run under its data root; numpy reads the ".d01".
        link.send(LOCAL_SAVE, items([(0, i32(1 | 2)), (1, b"client-run")]))
        d01 = os.path.join(folder, "client-run.d01")
        deadline = time.monotonic() + 20
        while not os.path.exists(d01) and time.monotonic() < deadline:
            link.wait(lambda f: False, timeout=0.2)
        if check(os.path.exists(d01), "tcpLocalDataSave wrote client-run.d01 under the data root"):
            raw = open(d01, "rb").read()
            n, flag = np.frombuffer(raw, "<i4", 2)
            shapes = np.frombuffer(raw, "<u4", 6 * n, 8).reshape(n, 6)
            values = np.frombuffer(raw, "<f4" if flag == 1 else "<f8", int(shapes[0, 5]), 8 + 24 * int(n))
            # The ".d01" holds the sums over the scans; the push shows their mean (the daemon
            # normalises what it shows).
            scans = scan_count(os.path.join(folder, "fieldsweep.exp"))
            same = (last is not None and len(last) == len(values) and
                    np.allclose(np.array(last) * scans, values, rtol=1e-6, atol=1e-12))
            if not check(same, "the last push holds the saved data (%d points, %d scans)" % (len(values), scans)):
                print("pushed %s ... (%d points)" % (last[:4] if last else None, len(last or [])))
                print("saved  %s ... (float flag %d, shape %s)" % (list(values[:4]), flag, list(shapes[0])))

        # A MAT file through a file-save ticket, read by SciPy.
        link.send(DATA_TRANSFER, items([(0, b"client.mat"), (1, i32(-1)), (2, i32(41)), (3, i32(32)), (4, b"")]),
                  tag=5)
        received = b""
        state, error = 1, 0
        while state == 1:
            f = link.wait(lambda f: f[0] == DATA_TRANSFER, timeout=30)
            if f is None:
                break
            ticket, state = struct.unpack_from("<ii", f[3])
            error = error or f[1]
            if ticket == 41:
                received += f[3][8:]
        mat = os.path.join(folder, "received.mat")
        with open(mat, "wb") as out:
            out.write(received)
        try:
            contents = scipy.io.loadmat(mat)
            names = [k for k in contents if not k.startswith("__")]
        except Exception as x:  # noqa: BLE001 - any reader error is the failure reported
            names = []
            print("loadmat: %s" % x)
        check(state == 0 and error == 0 and names, "the MAT ticket's file reads in scipy.io.loadmat (%s)" % names)

        # The console: refused at level 1, run at level 3.
        command = items([(0, b"x = 6 * 7")])
        link.send(CONSOLE, command)
        check(link.wait_log("needs access level"), "a console command is refused at level 1")
        check(login(link, 3, password) == 3, "logged in at level 3 with the access password")
        link.send(CONSOLE, items([(0, b"x = 6 * 7; x")]))
        check(link.wait_log("42"), "the console command runs at level 3")
    finally:
        if link:
            link.close()
        engine.stop()
        if failures:
            with engine.lock:
                print("\n".join(engine.lines[-60:]))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--engine", required=True)
    parser.add_argument("--folders", help="the engine's folders (a fresh temporary one by default)")
    parser.add_argument("--password-file", help="the access password file (in the folders by default)")
    parser.add_argument("--examples", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                           "..", "..", "examples"))
    args = parser.parse_args()
    made = []
    if not args.folders:
        args.folders = tempfile.mkdtemp(prefix="run-example-client-")
        made.append(args.folders)
    if not args.password_file:
        # Outside the folders: the engine refuses a password file that clients could reach.
        home = tempfile.mkdtemp(prefix="run-example-client-home-")
        made.append(home)
        args.password_file = os.path.join(home, "corvane.access")
    try:
        run(args)
    finally:
        for d in made:
            shutil.rmtree(d, ignore_errors=True)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
