#!/usr/bin/python3
"""A data-server peer for tests: listens on 127.0.0.1 (an ephemeral port), reads the engine's
packets and writes what it saw.

usage: data_server_peer.py FOLDER [--stall-after N] [--lifetime SECONDS]

Writes FOLDER/port once it listens. For connection c (0, 1, ...) it appends one line per packet
to FOLDER/packets.txt:
  <c> <header hex> <protocol> <station> <tag> <one> <kind> <n> <total bytes>
and the payload of a data packet (kind 512) to FOLDER/payload-<c>-<i>.bin (i counts the
packets of the connection). With --stall-after N it stops reading after N packets of its first
connection and keeps that connection open (a data server that stalls). It ends after
--lifetime seconds (default 60) or when FOLDER/stop exists.
"""
import os
import socket
import struct
import sys
import time


class Conn:
    """Reads a connection into a buffer; a wait never loses bytes already received."""

    def __init__(self, sock, deadline, stop):
        self.sock, self.deadline, self.stop, self.buf = sock, deadline, stop, b""

    def need(self, n):
        while len(self.buf) < n:
            # Asked to stop: what is still arriving is read until the line is quiet.
            stopping = time.time() > self.deadline or os.path.exists(self.stop)
            self.sock.settimeout(0.3 if stopping else 0.2)
            try:
                piece = self.sock.recv(1 << 16)
            except socket.timeout:
                if stopping:
                    return False
                continue
            except OSError:
                return False
            if not piece:
                return False
            self.buf += piece
        return True

    def take(self, n):
        out, self.buf = self.buf[:n], self.buf[n:]
        return out


def main():
    folder = sys.argv[1]
    stall_after = None
    lifetime = 60.0
    args = sys.argv[2:]
    while args:
        if args[0] == "--stall-after":
            stall_after = int(args[1])
        elif args[0] == "--lifetime":
            lifetime = float(args[1])
        args = args[2:]
    deadline = time.time() + lifetime
    stop = os.path.join(folder, "stop")
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if stall_after is not None:
        # A small receive buffer so that a stalled reader fills up soon.
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    srv.bind(("127.0.0.1", 0))
    srv.listen(4)
    with open(os.path.join(folder, "port.tmp"), "w") as f:
        f.write(str(srv.getsockname()[1]))
    os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    log = open(os.path.join(folder, "packets.txt"), "a", buffering=1)
    held = []
    c = 0
    while time.time() < deadline and not os.path.exists(stop):
        srv.settimeout(0.1)
        try:
            conn, _ = srv.accept()
        except socket.timeout:
            continue
        i = 0
        if os.environ.get("PEER_DEBUG"):
            print("peer: accepted connection %d" % c, file=sys.stderr, flush=True)
        r = Conn(conn, deadline, stop)
        while True:
            if stall_after is not None and c == 0 and i >= stall_after:
                held.append(conn)  # keep it open, never read again
                conn = None
                break
            if not r.need(26):
                break
            head = r.take(26)
            protocol, station, tag, one, kind = struct.unpack("<5i", head[6:])
            n, total, payload = 0, 26, b""
            if kind == 512:
                if not r.need(4):
                    break
                n = struct.unpack("<i", r.take(4))[0]
                if not r.need(n):
                    break
                payload = r.take(n)
                total = 30 + n
                with open(os.path.join(folder, "payload-%d-%d.bin" % (c, i)), "wb") as f:
                    f.write(payload)
            log.write("%d %s %d %d %d %d %d %d %d\n"
                      % (c, head[:6].hex(), protocol, station, tag, one, kind, n, total))
            i += 1
        if conn is not None:
            conn.close()
        c += 1
    for h in held:
        h.close()


if __name__ == "__main__":
    main()
