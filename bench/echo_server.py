"""A DNS echo service for the benchmark: to a query for "ip" it answers with
a text record holding the asker's address, as the real service does; to
anything else it answers that the name does not exist.

Usage: echo_server.py ADDRESS. It serves on ADDRESS port 53 until its
standard input ends."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from dnsserver import NXDOMAIN, DnsServer, answer_rcode, by_name, echo_sender  # noqa: E402

if __name__ == "__main__":
    script = {sys.argv[1]: by_name({"ip": echo_sender()}, default=answer_rcode(NXDOMAIN))}
    with DnsServer(script):
        sys.stdin.read()
