"""The network namespace that bench/run makes, and the DNS servers in it:
dnsmasq as the resolver and the echo responder, each on a loopback
address of its own."""

import os
import socket
import struct
import subprocess
import sys
import time

from measure import run

RESOLVER = "127.0.0.1"
ECHO_SERVER = "127.0.0.2"
DEMO_ADDRESS = "127.0.0.3"


def isolate_network(scratch):
    """Brings up the namespace's loopback interface, refusing to go on when
    the namespace has any other; points the C library's resolver at
    RESOLVER."""
    interfaces = sorted(name for _, name in socket.if_nameindex())
    if interfaces != ["lo"]:
        sys.exit(f"not in a fresh network namespace: interfaces {interfaces}")
    run(["ip", "link", "set", "lo", "up"])
    # The echo server's own address. getaddrinfo with AI_ADDRCONFIG, as
    # getent asks, finds no IPv4 at all while 127.0.0.1 is the only address.
    run(["ip", "address", "add", f"{ECHO_SERVER}/8", "dev", "lo"])
    resolv = os.path.join(scratch, "resolv.conf")
    with open(resolv, "w") as f:
        f.write(f"nameserver {RESOLVER}\n")
    run(["mount", "--bind", resolv, os.path.realpath("/etc/resolv.conf")])


def a_query(name):
    """A DNS query for the address of name, with recursion desired."""
    qname = b"".join(bytes([len(label)]) + label.encode() for label in name.split("."))
    return struct.pack(">HHHHHH", 0x5eed, 0x0100, 1, 0, 0, 0) + qname + b"\0\0\1\0\1"


def wait_until_answering(address, name, seconds=10):
    deadline = time.monotonic() + seconds
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(0.2)
        while time.monotonic() < deadline:
            s.sendto(a_query(name), (address, 53))
            try:
                if s.recv(512)[:2] == b"\x5e\xed":
                    return
            except socket.timeout:
                pass
    sys.exit(f"no DNS server answers on {address}; is port 53 there in use?")


class Servers:
    """dnsmasq as the resolver, holding the echo domain's and the demo
    host's addresses, and the echo responder on its own address."""

    def __init__(self, echo_domain, demo_host, echo_responder):
        self.echo_domain, self.demo_host = echo_domain, demo_host
        self.echo_responder = echo_responder

    def __enter__(self):
        # --no-daemon keeps dnsmasq from changing its user, which it cannot
        # do in a user namespace; it logs to standard error then.
        self.resolver = subprocess.Popen([
            "dnsmasq", "--conf-file=/dev/null", "--no-daemon", "--no-resolv",
            "--no-hosts", "--bind-interfaces", f"--listen-address={RESOLVER}", "--port=53",
            "--pid-file=", f"--host-record={self.echo_domain},{ECHO_SERVER}",
            f"--host-record={self.demo_host},{DEMO_ADDRESS}"], stderr=subprocess.DEVNULL)
        self.echo = subprocess.Popen([self.echo_responder, ECHO_SERVER])
        wait_until_answering(RESOLVER, self.demo_host)
        wait_until_answering(ECHO_SERVER, "ip")
        return self

    def __exit__(self, *exc):
        for process in (self.echo, self.resolver):
            process.terminate()
            process.wait(timeout=10)
