#!/usr/bin/env python3
"""Slow clients against the monitor on loopback: many connections dribble their header a byte
a second while a normal client keeps fetching /sampling.xml; reports the normal client's
latencies. Bounded in time; exits 1 when a normal reply took longer than the limit."""
import argparse
import socket
import sys
import threading
import time


def slow_client(port, seconds, stop, opened):
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=5)
    except OSError:
        return
    opened.append(s)
    s.setblocking(False)
    try:
        s.sendall(b"GET / HTTP/1.1\r\n")
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not stop.is_set():
            s.send(b"X")  # a header name that never ends
            stop.wait(1.0)
    except OSError:
        pass


def still_open(s):
    try:
        return s.recv(1) != b""
    except BlockingIOError:
        return True
    except OSError:
        return False


def fetch(port):
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(b"GET /sampling.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    if not data.startswith(b"HTTP/1.0 200 OK") or b"</sampling>" not in data:
        raise RuntimeError("bad reply: %r" % data[:80])
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--clients", type=int, default=200)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--limit", type=float, default=1.0)
    args = parser.parse_args()

    stop = threading.Event()
    opened = []
    threads = [threading.Thread(target=slow_client, args=(args.port, args.seconds, stop, opened), daemon=True)
               for _ in range(args.clients)]
    for t in threads:
        t.start()
    time.sleep(1.0)  # let the slow clients connect first
    latencies = []
    end = time.monotonic() + args.seconds - 1
    while time.monotonic() < end:
        latencies.append(fetch(args.port))
        time.sleep(0.2)
    held = sum(1 for s in opened if still_open(s))
    stop.set()
    for t in threads:
        t.join(timeout=5)
    for s in opened:
        s.close()
    latencies.sort()
    worst = latencies[-1]
    print("slow clients: %d connected, %d held; normal requests: %d, median %.1f ms, worst %.1f ms"
          % (len(opened), held, len(latencies), 1000 * latencies[len(latencies) // 2], 1000 * worst))
    return 0 if worst <= args.limit else 1


if __name__ == "__main__":
    sys.exit(main())
