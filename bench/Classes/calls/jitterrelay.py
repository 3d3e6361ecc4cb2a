#!/usr/bin/env python3
"""A delaying UDP relay for the loopback network: `jitterrelay.py UPSTREAM_PORT MAX_MS SECONDS [SEED]`
listens on a free port of 127.0.0.1 (printed as "port N" on the first line), forwards every datagram a
client sends to 127.0.0.1:UPSTREAM_PORT from a socket of that client's own, and what comes back on that
socket to the client; every datagram, both ways, is held a uniform random 0 to MAX_MS ms (so packets
overtake each other). Every 5 s it prints how many datagrams it has carried each way ("carried up N
down N"). It ends by itself after SECONDS, 10 s after its parent has gone, or at SIGTERM. It serves
only clients on this machine (see local) and sends only to 127.0.0.1 and to them. Only loopback addresses are served or reached."""
import heapq
import os
import random
import selectors
import signal
import socket
import sys
import time

LOOPBACK = "127.0.0.1"
MAX_CLIENTS = 16


_local = {}


def local(host):
    """Whether host is an address of this machine (a loopback address, or one it can bind, which the
    kernel delivers over the loopback interface): the apps bind their media sockets to the machine's own
    address and send from it to 127.0.0.1, so their answers go back there and never leave the machine."""
    if host.startswith("127."):
        return True
    if host not in _local:
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            probe.bind((host, 0))
            _local[host] = True
        except OSError:
            _local[host] = False
        finally:
            probe.close()
    return _local[host]


def main():
    upstream = (LOOPBACK, int(sys.argv[1]))
    max_delay = float(sys.argv[2]) / 1000.0
    stop_at = time.monotonic() + float(sys.argv[3])
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else None)
    parent = os.getppid()

    front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    front.bind((LOOPBACK, 0))
    front.setblocking(False)
    print("port", front.getsockname()[1], flush=True)

    sel = selectors.DefaultSelector()
    sel.register(front, selectors.EVENT_READ, None)
    backs = {}  # client address -> its own upstream socket
    due = []  # (when, order, socket, datagram, address)
    order = 0
    carried = {"up": 0, "down": 0}
    orphaned_at = None
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    report_at = time.monotonic() + 5

    while not stopping:
        now = time.monotonic()
        if now >= stop_at:
            break
        if now >= report_at:
            report_at += 5
            print("carried up %d down %d" % (carried["up"], carried["down"]), flush=True)
        if os.getppid() != parent:
            orphaned_at = orphaned_at or now
            if now - orphaned_at > 10:
                break
        while due and due[0][0] <= now:
            _, _, sock, data, addr = heapq.heappop(due)
            try:
                sock.sendto(data, addr)
            except OSError:
                pass
        timeout = min(0.05, max(0.0, due[0][0] - now)) if due else 0.05
        try:
            ready = sel.select(timeout)
        except InterruptedError:
            ready = []
        for key, _ in ready:
            sock = key.fileobj
            client = key.data
            while True:
                try:
                    data, addr = sock.recvfrom(65536)
                except (BlockingIOError, InterruptedError):
                    break
                if not local(addr[0]):
                    continue
                if client is None:
                    back = backs.get(addr)
                    if back is None:
                        if len(backs) >= MAX_CLIENTS:
                            continue
                        back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                        back.bind((LOOPBACK, 0))
                        back.setblocking(False)
                        sel.register(back, selectors.EVENT_READ, addr)
                        backs[addr] = back
                    out, to, way = back, upstream, "up"
                else:
                    out, to, way = front, client, "down"
                carried[way] += 1
                order += 1
                heapq.heappush(due, (time.monotonic() + rng.uniform(0.0, max_delay), order, out, data, to))
    print("carried up %d down %d" % (carried["up"], carried["down"]), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
