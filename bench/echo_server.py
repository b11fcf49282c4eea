"""A DNS echo service for the benchmark: to a query for "ip" it answers with
a text record holding the asker's address, as the real service does; to
anything else it answers that the name does not exist.

Usage: echo_server.py ADDRESS. It serves on ADDRESS port 53 until its
standard input ends, and for at most an hour."""

import os
import selectors
import socket
import struct
import sys
import time

LIFETIME = 3600


def question_end(query):
    """The offset past QTYPE and QCLASS of the first question, or None."""
    at = 12
    while at < len(query) and query[at] != 0:
        if query[at] & 0xc0:
            return None
        at += 1 + query[at]
    at += 5
    return at if at <= len(query) else None


def answer(query, asker):
    end = question_end(query) if len(query) >= 12 else None
    if end is None:
        return None
    ident, flags = struct.unpack_from(">HH", query)
    name = query[12:end - 4].lower()
    rd = flags & 0x0100
    if name != b"\x02ip\x00":
        return struct.pack(">HHHHHH", ident, 0x8403 | rd, 1, 0, 0, 0) + query[12:end]
    text = asker.encode()
    record = struct.pack(">HHHIHB", 0xc00c, 16, 1, 0, len(text) + 1, len(text)) + text
    return struct.pack(">HHHHHH", ident, 0x8400 | rd, 1, 1, 0, 0) + query[12:end] + record


def serve(address):
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind((address, 53))
    selector = selectors.DefaultSelector()
    selector.register(server, selectors.EVENT_READ)
    selector.register(sys.stdin, selectors.EVENT_READ)
    print("ready", flush=True)
    deadline = time.monotonic() + LIFETIME
    while time.monotonic() < deadline:
        for key, _ in selector.select(timeout=1):
            if key.fileobj is not server:
                if not os.read(sys.stdin.fileno(), 1):
                    return
                continue
            query, (host, port) = server.recvfrom(512)
            reply = answer(query, host)
            if reply is not None:
                server.sendto(reply, (host, port))


if __name__ == "__main__":
    serve(sys.argv[1])
