#!/usr/bin/env python3
"""An outside client of the engine's TCP protocol, written from the README's protocol section
with the standard library only. It runs case groups against a running engine (--port) or one it
starts itself (--engine, ended with SIGTERM):

    tcp_peer.py --engine build/app/corvane-engine handshake routing malformed stall
    tcp_peer.py --port 3128 handshake

The groups login and level-table start engines of their own with an access password and need
--engine.

Exit status 0 when every check of the chosen groups holds."""

import argparse
import os
import secrets
import warnings
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

from wire import HEADER, Engine, answer, check, failures, frame, items, unpack

VALIDATION, PEER_CONFIG, LOG, CHAT, INFO_DAEMON, CONSOLE = 1, 2, 3, 4, 26, 41
LOAD_CFG, SAVE_CFG, DATA_UPDATE_REQUEST, DAEMON_STATE = 5, 6, 20, 25
MAX_PAYLOAD = 256 * 1024 * 1024


class Peer:
    def __init__(self, port, rcvbuf=None):
        self.s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            self.s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.s.settimeout(5)
        self.s.connect(("127.0.0.1", port))
        self.challenge = None

    def read_exact(self, n, timeout=5):
        self.s.settimeout(timeout)
        data = b""
        while len(data) < n:
            part = self.s.recv(n - len(data))
            if not part:
                raise EOFError
            data += part
        return data

    def read_frame(self, timeout=5):
        head = self.read_exact(22, timeout)
        marker, kind, err, n, handle, tag = HEADER.unpack(head)
        return kind, tag, self.read_exact(n, timeout) if n else b""

    def read_challenge(self):
        kind, _, payload = self.read_frame()
        self.challenge = struct.unpack("<i", unpack(payload)[0][:4])[0]
        return kind, payload

    def send(self, data):
        self.s.sendall(data)

    def validate(self, value=None):
        if self.challenge is None:
            self.read_challenge()
        v = answer(self.challenge) if value is None else value
        self.send(frame(VALIDATION, items([(0, struct.pack("<i", v))])))

    def request_info(self, tag=0):
        self.send(frame(INFO_DAEMON, items([]), tag))

    def wait_reply(self, kind, tag=None, timeout=5):
        """The next frame of that kind (and tag), skipping others; None on a time-out."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                k, t, _ = self.read_frame(max(0.01, end - time.monotonic()))
            except socket.timeout:
                return None
            if k == kind and (tag is None or t == tag):
                return k, t
        return None

    def closed_within(self, seconds):
        """True when the engine closes the connection within that time (data read is dropped)."""
        end = time.monotonic() + seconds
        try:
            while time.monotonic() < end:
                self.s.settimeout(max(0.01, end - time.monotonic()))
                if not self.s.recv(65536):
                    return True
        except socket.timeout:
            return False
        except (ConnectionResetError, BrokenPipeError):
            return True
        return False

    def silent_for(self, seconds):
        self.s.settimeout(seconds)
        try:
            return not self.s.recv(1)
        except socket.timeout:
            return True

    def close(self):
        self.s.close()


def group_handshake(port, engine):
    p = Peer(port)
    head = p.read_exact(22)
    marker, kind, _, n, _, _ = HEADER.unpack(head)
    body = p.read_exact(n)
    check(marker == b"BE" and kind == VALIDATION and n == 20, "the challenge is a 42-byte validation frame")
    check(0 in unpack(body) and len(unpack(body)[0]) == 4, "the challenge's item 0 is a 32-bit integer")
    check(p.silent_for(0.2), "nothing follows the challenge")
    p.challenge = struct.unpack("<i", unpack(body)[0])[0]
    p.validate()
    p.request_info(7)
    check(p.wait_reply(INFO_DAEMON) is not None, "a right answer validates: a request is answered")
    p.close()

    p = Peer(port)
    p.read_challenge()
    p.validate(answer(p.challenge) ^ 1)
    p.validate()
    p.request_info(8)
    check(p.wait_reply(INFO_DAEMON) is not None, "a wrong answer, then a right one, validates")
    p.close()

    p = Peer(port)
    p.read_challenge()
    p.send(frame(CONSOLE, items([(0, b"a = 1")])))
    check(p.closed_within(3), "a message before the answer closes the connection")
    if engine:
        check(engine.saw("Error: Unexpected transmission, client is disconnected."),
              "the engine logs the unexpected transmission")
    p.close()


def group_routing(port, engine):
    a, b = Peer(port), Peer(port)
    a.validate()
    b.validate()
    a.request_info(11)
    check(a.wait_reply(INFO_DAEMON) is not None, "a reply reaches the asking client")
    check(b.silent_for(0.3), "the reply reaches no other client")
    a.send(frame(CHAT, items([(0, b"nick"), (1, b"hello")])))
    check(a.silent_for(0.3) and b.silent_for(0.01), "a client without a subscription gets no broadcast")
    # Peer configuration: item 0 is the subscription, item 2 the name.
    a.send(frame(PEER_CONFIG, items([(0, struct.pack("<i", 8)), (2, b"peer A")])))
    b.send(frame(PEER_CONFIG, items([(0, struct.pack("<i", 1)), (2, b"peer B")])))
    time.sleep(0.2)
    a.send(frame(CHAT, items([(0, b"nick"), (1, b"hello")])))
    check(a.wait_reply(CHAT, timeout=2) is not None and b.wait_reply(CHAT, timeout=2) is not None,
          "a broadcast of every class reaches every subscriber")
    b.send(frame(CONSOLE, items([(0, b"x = 1")])))  # any log line goes out in class 1
    check(b.wait_reply(LOG, timeout=2) is not None, "a log line reaches the subscriber of class 1")
    check(a.silent_for(0.3), "and not the subscriber of class 8 alone")
    a.close()
    b.close()
    if engine:
        check(engine.saw("Client 'peer A:127.0.0.1' is disconnected."), "the peer's name is its log name")


def group_malformed(port, engine):
    good = Peer(port)
    good.validate()
    cases = [
        ("a wrong first marker byte", frame(INFO_DAEMON, b"", marker=b"XE"), False),
        ("a wrong second marker byte", frame(INFO_DAEMON, b"", marker=b"BX"), False),
        ("type 43", frame(43), False),
        ("type -1", frame(-1), False),
        ("type 100", frame(100), False),
        ("a negative length", frame(INFO_DAEMON, length=-5), True),
        ("a length above the maximum", frame(INFO_DAEMON, length=MAX_PAYLOAD + 1), True),
        ("a validation payload of 24 bytes", frame(VALIDATION, b"\0" * 24), True),
        ("garbage bytes", b"\x01\x02garbage, not a frame at all", False),
    ]
    for what, data, closes in cases:
        p = Peer(port)
        p.validate()
        p.send(data)
        if closes:
            check(p.closed_within(3), "validated, %s closes the connection" % what)
        else:
            time.sleep(0.2)  # the engine drops what is buffered; the next frame is read as new
            p.request_info(5)
            check(p.wait_reply(INFO_DAEMON) is not None, "validated, %s is dropped and reading goes on" % what)
        p.close()
    for what, data in [
        ("a bad marker", frame(VALIDATION, b"\0" * 20, marker=b"XX")),
        ("a validation payload of 0 bytes", frame(VALIDATION)),
        ("a validation payload of 19 bytes", frame(VALIDATION, b"\0" * 19)),
        ("a validation payload of 24 bytes", frame(VALIDATION, b"\0" * 24)),
        ("a non-validation header announcing 1 MiB", frame(INFO_DAEMON, length=1 << 20)),
    ]:
        p = Peer(port)
        p.read_challenge()
        p.send(data)
        check(p.closed_within(3), "unvalidated, %s closes the connection" % what)
        p.close()
    # A peer that goes in the middle of a payload.
    p = Peer(port)
    p.validate()
    p.send(frame(CONSOLE, length=1000)[:22] + b"0123456789")
    p.s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    p.close()
    if engine:
        check(engine.saw("is disconnected."), "a peer gone mid-payload is logged as disconnected")
    good.request_info(6)
    check(good.wait_reply(INFO_DAEMON) is not None, "the other clients lost nothing")
    good.close()


def group_stall(port, engine):
    readers = [Peer(port) for _ in range(8)]
    for r in readers:
        r.validate()
    staller = Peer(port, rcvbuf=4096)
    staller.validate()
    stop = threading.Event()

    def flood():
        # Requests, never reading a reply: the engine's queue for it fills.
        data = frame(INFO_DAEMON, items([])) * 200
        try:
            while not stop.is_set():
                staller.s.sendall(data)
        except OSError:
            pass

    flooder = threading.Thread(target=flood, daemon=True)
    flooder.start()
    worst = 0.0
    lost = 0
    start = time.monotonic()
    rounds = 0
    while time.monotonic() - start < 6:
        rounds += 1
        for i, r in enumerate(readers):
            t0 = time.monotonic()
            r.request_info(rounds)
            if r.wait_reply(INFO_DAEMON, timeout=3) is None:
                lost += 1
            worst = max(worst, time.monotonic() - t0)
        if engine and engine.saw("is dropped", timeout=0):
            break
    stop.set()
    check(lost == 0, "every reader got every reply while one client stalled (%d rounds)" % rounds)
    check(worst < 1.0, "no reply to a reader took a second (worst %.3f s)" % worst)
    if engine:
        check(engine.saw("is dropped", timeout=8), "the stalled client is dropped with a log line")
    for r in readers:
        r.close()
    staller.close()


ENGINE_PATH = None


def login_frame(level, password=None, kind=PEER_CONFIG):
    pairs = [(24, struct.pack("<i", level))]
    if password is not None:
        pairs.append((25, password.encode()))
    return frame(kind, items(pairs))


def granted(peer, timeout=3):
    """The level in the engine's login reply, None when none came."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            kind, _, payload = peer.read_frame(max(0.01, end - time.monotonic()))
        except (socket.timeout, EOFError, ConnectionResetError):
            return None
        if kind == PEER_CONFIG and 24 in unpack(payload):
            return struct.unpack("<i", unpack(payload)[24][:4])[0]
    return None


def named_peer(port, name):
    p = Peer(port)
    p.validate()
    p.send(frame(PEER_CONFIG, items([(2, name.encode())])))
    return p


def refusal(engine, name, type_name, need, have):
    return engine.saw("Client '%s' (127.0.0.1): %s (type" % (name, type_name), timeout=2) and engine.saw(
        "needs access level %d" % need, timeout=0.1) and engine.saw("the client has %d" % have, timeout=0.1)


def python_hash(password):
    alphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
    return crypt.crypt(password, "$y$j9T$" + "".join(secrets.choice(alphabet) for _ in range(16)) + "$")


def write_hash_file(folder, text):
    path = os.path.join(folder, "python.access")
    with open(path, "w") as f:
        f.write(text + "\n")
    os.chmod(path, 0o600)
    return path


def no_file_holds(folders, secret):
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in files:
                try:
                    with open(os.path.join(root, name), "rb") as f:
                        if secret.encode() in f.read():
                            return False
                except OSError:
                    pass
    return True


def group_observer_start(port, engine):
    p = named_peer(port, "fresh")
    p.send(frame(DAEMON_STATE, items([(0, struct.pack("<i", 4))])))
    if engine:
        check(refusal(engine, "fresh", "tcpDaemonState", 1, 0),
              "a fresh peer's daemon state 4 is refused: it is an Observer")
    p.request_info(3)
    check(p.wait_reply(INFO_DAEMON) is not None, "a fresh peer's daemon information request is answered")
    p.send(frame(CONSOLE, items([(0, b"observervar = 1;")])))
    if engine:
        check(refusal(engine, "fresh", "tcpConsoleCommand", 3, 0), "a fresh peer's console command is refused")
    p.close()


def group_login(port, engine):
    """Logins against an engine without a password, one with a hash Python made and one whose
    hash corvane-engine --set-access-password wrote."""
    p = named_peer(port, "nopass")
    for level in (2, 3):
        p.send(login_frame(level, "anything"))
        check(granted(p) == 0, "no password set: level %d is refused and the level kept" % level)
    if engine:
        check(engine.saw("no access password is set"), "the refusal is logged")
    p.send(login_frame(1))
    check(granted(p) == 1, "level 1 is granted at once")
    p.close()

    home = tempfile.mkdtemp(prefix="tcp-peer-home-")
    # Ours, made by the program, verified by Python's crypt.
    options = os.path.join(home, "corvane.ini")
    run = subprocess.run([ENGINE_PATH, "--set-access-password", "-I" + options], input="ours-pw\nours-pw\n",
                         capture_output=True, text=True, timeout=30)
    ours = os.path.join(home, "corvane.access")
    check(run.returncode == 0 and os.path.exists(ours), "--set-access-password writes corvane.access")
    check(os.stat(ours).st_mode & 0o777 == 0o600, "the hash file has mode 0600")
    with open(ours) as f:
        our_hash = f.read().strip()
    check(our_hash.startswith("$y$") and crypt.crypt("ours-pw", our_hash) == our_hash,
          "our yescrypt hash verifies in Python's crypt")
    check(crypt.crypt("ours-pX", our_hash) != our_hash, "and a wrong password does not")
    check("ours-pw" not in run.stdout + run.stderr, "the password is not echoed")
    mismatch = subprocess.run([ENGINE_PATH, "--set-access-password", "-I" + os.path.join(home, "b.ini")],
                              input="one\ntwo\n", capture_output=True, text=True, timeout=30)
    check(mismatch.returncode != 0 and not os.path.exists(os.path.join(home, "b.access")),
          "two different entries write nothing")

    # Python's, checked by the engine.
    python_file = write_hash_file(home, python_hash("py-pass"))
    second = Engine(ENGINE_PATH, password_file=python_file, stop_seconds=10)
    try:
        q = named_peer(second.port, "operator")
        q.send(login_frame(3, "py-pass"))
        check(granted(q) == 3, "a hash made by Python's crypt verifies: level 3 is granted")
        q.send(frame(CONSOLE, items([(0, b"expertvar = 1;")])))
        time.sleep(0.3)
        check(not second.saw("Client 'operator' (127.0.0.1): tcpConsoleCommand", timeout=0.2),
              "at level 3 a console command is not refused")
        q.send(login_frame(0, kind=DATA_UPDATE_REQUEST))
        check(granted(q, timeout=0.5) is None, "item 24 inside a data-transfer request is not a login")
        q.send(login_frame(2, "py-pass"))
        check(granted(q) == 2, "the right password gives level 2")
        q.send(login_frame(3, "py-pasS"))
        check(granted(q) == 0, "a wrong password gives level 0")
        check(second.saw("the password for access level 3 is wrong"), "the wrong password is logged")
        q.close()

        r = named_peer(second.port, "guesser")
        replies = []
        for i in range(4):
            r.send(login_frame(3, "wrong-try%d" % i))
            replies.append(granted(r))
        check(replies == [0, 0, 0, 0], "four refused logins are answered with level 0")
        r.send(login_frame(3, "wrong-try4"))
        check(r.closed_within(3), "the fifth refused login closes the link")
        check(second.saw("Client 'guesser' (127.0.0.1) is disconnected after five refused logins."),
              "the closing is logged")
        r.close()
        lines = second.all_lines() + (engine.all_lines() if engine else [])
        check(not any(pw in line for line in lines for pw in ("py-pass", "ours-pw", "wrong-try")),
              "no password is in any log line")
    finally:
        second.stop()
    check(no_file_holds([home, second.folder] + ([engine.folder] if engine else []), "py-pass")
          and no_file_holds([home], "ours-pw"), "no file holds a password")


def group_level_table(port, engine):
    """A representative request of each row, one level below it and at it, from logged-in peers."""
    home = tempfile.mkdtemp(prefix="tcp-peer-home-")
    second = Engine(ENGINE_PATH, password_file=write_hash_file(home, python_hash("table-pw")), stop_seconds=10)
    try:
        cases = [  # (type, name, payload, level)
            (LOAD_CFG, "tcpLoadCFGCFPfile", items([(0, struct.pack("<i", 0)), (1, b"")]), 1),
            (SAVE_CFG, "tcpSaveCFGCFPfile", items([(0, struct.pack("<i", 0)), (1, b"")]), 2),
            (CONSOLE, "tcpConsoleCommand", items([(0, b"tablevar = 1;")]), 3),
        ]
        for kind, name, payload, level in cases:
            for have in (level - 1, level):
                who = "L%d-%d" % (have, kind)
                p = named_peer(second.port, who)
                p.send(login_frame(have, "table-pw"))
                check(granted(p) == have, "%s logs in at level %d" % (who, have))
                p.send(frame(kind, payload))
                p.request_info(9)
                p.wait_reply(INFO_DAEMON)  # the request before it was handled
                refused = refusal(second, who, name, level, have) if have < level else second.saw(
                    "Client '%s' (127.0.0.1): %s" % (who, name), timeout=0.3)
                if have < level:
                    check(refused, "%s is refused at level %d" % (name, have))
                else:
                    check(not refused, "%s is accepted at level %d" % (name, have))
                p.close()
    finally:
        second.stop()


GROUPS = {"handshake": group_handshake, "routing": group_routing,
          "malformed": group_malformed, "stall": group_stall, "login": group_login,
          "observer-start": group_observer_start, "level-table": group_level_table}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    where = ap.add_mutually_exclusive_group(required=True)
    where.add_argument("--port", type=int)
    where.add_argument("--engine")
    ap.add_argument("groups", nargs="+", choices=sorted(GROUPS))
    args = ap.parse_args()
    global ENGINE_PATH
    ENGINE_PATH = args.engine
    if not args.engine and {"login", "level-table"} & set(args.groups):
        ap.error("the groups login and level-table need --engine")
    engine = Engine(args.engine, stop_seconds=10) if args.engine else None
    port = engine.port if engine else args.port
    try:
        for g in args.groups:
            print("== " + g, flush=True)
            GROUPS[g](port, engine)
    finally:
        if engine:
            engine.stop()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
