"""showip on hostile and broken networks, each in a fresh network namespace
of the test: a flood of datagrams that are not the reply, no working link,
the network refusing the queries, no usable /dev/random.

The program under test is built with the resolver 127.0.0.1, the echo
domain echo.test and the demo host demo.test. The time bounds here tell
behaviour apart (a wait held to its three seconds against one stretched
to many), with generous margins; they are not measures of speed.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from dnsserver import DnsServer, answer_a, answer_txt, by_name, framed, reply, truncated
from netns import enter_fresh_network_namespace
from programs import EMULATOR, NOBODY, Scratch, command, program, read_call, really_root

SHOWIP = program("SHOWIP")
RESOLVER, ECHO = "127.0.0.1", "127.0.0.2"
ECHO_DOMAIN, DEMO_HOST = "echo.test", "demo.test"
TEXT, DEMO_ADDRESS = "203.0.113.7", "1.2.3.4"
UDP_ADDRESS = "192.0.2.1"  # in truncated replies, where the TCP reply has DEMO_ADDRESS
OUTPUT = f"{TEXT}\n{DEMO_ADDRESS}\n".encode()
NFT = shutil.which("nft", path=os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin"]))

# Sends one datagram to an address again and again from an inherited UDP
# socket, for at most a number of seconds and of datagrams.
FLOOD = """
import socket, sys, time
fd, host, port, seconds, most, data = sys.argv[1:]
s = socket.socket(fileno=int(fd))
to, data, end, left = (host, int(port)), bytes.fromhex(data), time.monotonic() + float(seconds), int(most)
while left > 0 and time.monotonic() < end:
    for _ in range(1000):
        s.sendto(data, to)
    left -= 1000
"""


def servers(demo=answer_a(DEMO_ADDRESS)):
    return {RESOLVER: by_name({ECHO_DOMAIN: answer_a(ECHO), DEMO_HOST: demo}),
            ECHO: answer_txt(TEXT)}


def reject_dns(icmp_type):
    """An nftables rule on the input path of this network namespace that
    answers each datagram to port 53 with the ICMP error icmp_type, as a
    router on the way would, and counts them."""
    rules = f"""table ip refusal {{
    chain input {{
        type filter hook input priority 0; policy accept;
        udp dport 53 counter reject with icmp type {icmp_type}
    }}
}}"""
    subprocess.run([NFT, "-f", "-"], input=rules.encode(), check=True)


def rejected():
    """How many datagrams the rule of reject_dns has answered."""
    listing = subprocess.run([NFT, "list", "table", "ip", "refusal"], stdout=subprocess.PIPE,
                             check=True, text=True).stdout
    return int(re.search(r"counter packets (\d+)", listing)[1])


def run_showip(argv=tuple(command(SHOWIP)), timeout=30):
    """(exit status, output, seconds the run took)."""
    start = time.monotonic()
    done = subprocess.run(list(argv), stdout=subprocess.PIPE, timeout=timeout)
    return done.returncode, done.stdout, time.monotonic() - start


def traced_showip(calls, inject, timeout=30):
    """Runs showip under strace, which traces the calls (strace's trace=
    words) and fails those of inject (its inject= words): under emulation
    the emulator makes each of these calls on the program's behalf, under
    the name that this machine gives it. (exit status, output, the calls
    as Calls, seconds the run took)."""
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "trace")
        status, printed, seconds = run_showip(
            ["strace", "-f", "-qq", "-e", f"trace={calls}", "-e", f"inject={inject}", "-o", trace,
             *command(SHOWIP)], timeout)
        with open(trace) as f:
            made = [read_call(line) for line in f.read().splitlines()]
    return status, printed, [call for call in made if call], seconds


class Hostile(unittest.TestCase):
    def test_a_flood_of_wrong_ids_does_not_stretch_the_wait(self):
        """From the first query for the demo host on, the resolver's own
        socket sends the querier a stream of replies under a wrong ID, and
        no genuine one: the resends still go at +1 s and +2 s, and the
        exchange ends at +3 s."""
        enter_fresh_network_namespace()
        floods = []

        def flood(query):
            if query.send == 1:
                wrong = reply(query, [])
                wrong = struct.pack(">H", (query.id + 1) & 0xFFFF) + wrong[2:]
                fd = server.udp_socket(RESOLVER).fileno()
                floods.append(subprocess.Popen(
                    [sys.executable, "-c", FLOOD, str(fd), query.sender[0], str(query.sender[1]),
                     "5", "2000000", wrong.hex()], pass_fds=[fd]))
            return []

        server = DnsServer(servers(demo=flood))
        try:
            status, printed, _ = run_showip()
            end = time.monotonic()
        finally:
            for process in floods:
                process.kill()
                process.wait()
            server.stop()
        self.assertEqual((status, printed), (0, f"{TEXT}\n0.0.0.0\n".encode()))
        sends = [q.time for q in server.queries if q.qname == DEMO_HOST]
        self.assertEqual(len(sends), 3)
        first = sends[0]
        offsets = [round(t - first, 2) for t in sends[1:]] + [round(end - first, 2)]
        for offset, expected in zip(offsets, [1, 2, 3]):
            self.assertLess(abs(offset - expected), 0.4, f"resends and end at {offsets} s")

    def test_without_a_working_link_the_run_ends_at_once(self):
        """In a network namespace whose loopback link was never brought up,
        the kernel refuses every send: no reply can come, so nothing is
        waited for."""
        unshare = ["unshare", "--net"] if os.geteuid() == 0 else ["unshare", "--map-root-user", "--net"]
        status, printed, seconds = run_showip(unshare + command(SHOWIP))
        self.assertEqual((status, printed), (0, b"\n0.0.0.0\n"))
        self.assertLess(seconds, 1.0)

    def test_a_hard_error_ends_the_exchange_at_once(self):
        """Port unreachable from a loopback address where nothing listens,
        or administratively prohibited from the rule, says that the query
        cannot be delivered: the exchange ends without a resend, and the run
        goes on with the next one."""
        answers_only_the_resolver = {RESOLVER: servers()[RESOLVER]}
        no_address, no_text = b"\n0.0.0.0\n", f"\n{DEMO_ADDRESS}\n".encode()
        # The servers, the rule's ICMP type (None for no rule), the output
        # and the names that reach the resolver.
        cases = {
            "nothing listens at the resolver": ({}, None, no_address, []),
            "nothing listens at the echo server":
                (answers_only_the_resolver, None, no_text, [ECHO_DOMAIN, DEMO_HOST]),
            "administratively prohibited": (servers(), "admin-prohibited", no_address, []),
        }
        for name, (script, icmp_type, expected, asked) in cases.items():
            with self.subTest(name):
                if icmp_type and not NFT:
                    self.skipTest("needs nft, from the Debian package nftables")
                enter_fresh_network_namespace()
                if icmp_type:
                    reject_dns(icmp_type)
                with DnsServer(script) as server:
                    status, printed, seconds = run_showip()
                self.assertEqual((status, printed), (0, expected))
                self.assertEqual([(q.qname, q.send) for q in server.queries],
                                 [(n, 1) for n in asked])
                if icmp_type:
                    self.assertEqual(rejected(), 2)
                # Against six seconds, when the error is not heard.
                self.assertLess(seconds, 1.0)

    @unittest.skipUnless(NFT, "needs nft, from the Debian package nftables")
    def test_a_soft_error_leaves_the_exchange_waiting(self):
        """Host unreachable may pass: each exchange still sends three times
        and waits out its three seconds, and no longer."""
        enter_fresh_network_namespace()
        reject_dns("host-unreachable")
        with DnsServer(servers()) as server:
            status, printed, seconds = run_showip()
        self.assertEqual((status, printed), (0, b"\n0.0.0.0\n"))
        self.assertEqual(server.queries, [])
        self.assertEqual(rejected(), 6)
        # The echo domain's exchange and the demo host's, three seconds each.
        self.assertGreater(seconds, 5.5)
        self.assertLess(seconds, 8)

    def test_a_tcp_socket_that_cannot_be_made_leaves_the_truncated_reply(self):
        """After the demo host's truncated reply, the socket for TCP, the
        run's fourth, cannot be made (strace fails it with EMFILE): the
        truncated reply's address stands, at once, and nothing else of
        the exchange is taken for a reply."""
        enter_fresh_network_namespace()
        tcp = {RESOLVER: framed(answer_a(DEMO_ADDRESS))}
        with DnsServer(servers(demo=truncated(answer_a(UDP_ADDRESS))), tcp=tcp) as server:
            status, printed, made, seconds = traced_showip("socket", "socket:error=EMFILE:when=4")
        self.assertEqual((status, printed), (0, f"{TEXT}\n{UDP_ADDRESS}\n".encode()))
        self.assertEqual([call.error for call in made], [None, None, None, "EMFILE"], made)
        self.assertEqual(server.connections, [])
        # Against the second that a wait on no socket at all would take.
        self.assertLess(seconds, 1.0)

    def test_a_failed_wait_is_not_taken_for_a_reply(self):
        """strace fails every ppoll (ENOMEM): no reply is known to have
        come, so nothing is received from the sockets, whose replies are
        there, and no address is printed but 0.0.0.0."""
        enter_fresh_network_namespace()
        with DnsServer(servers()) as server:
            status, printed, made, _ = traced_showip("/^(ppoll|recvfrom)", "/^ppoll:error=ENOMEM")
        self.assertEqual((status, printed), (0, b"\n0.0.0.0\n"))
        self.assertEqual({q.qname for q in server.queries}, {ECHO_DOMAIN, DEMO_HOST})
        self.assertEqual({call.error for call in made if call.name.startswith("ppoll")}, {"ENOMEM"})
        self.assertEqual([call for call in made if call.name == "recvfrom"], [])

    @unittest.skipUnless(really_root(), "replacing /dev/random in a mount namespace and running as "
                                        "nobody need root of this machine")
    def test_ids_stay_unpredictable_without_dev_random(self):
        """/dev/random replaced, in a private mount namespace, by a file the
        program may not read and by /dev/null, which gives no bytes. The
        kernel's getrandom gives each ID instead: its two bytes, the query's
        other bytes left as they are, waiting as /dev/random does until the
        kernel's randomness is ready (no GRND_NONBLOCK, which at early boot
        would give bytes that are not yet random)."""
        with Scratch() as scratch:
            cases = {
                "unreadable": scratch.write("unreadable", b"\0\0\0\0", mode=0o000),
                "empty": "/dev/null",
            }
            showip = scratch.copy_in(SHOWIP)
            # The program's own calls, written by nobody: under emulation as
            # the emulator tells them, else as strace sees them, with their
            # arguments as numbers.
            trace = scratch.write("trace", b"", mode=0o666)
            if EMULATOR:
                traced = [*EMULATOR, "-strace", "-D", trace, showip]
            else:
                traced = ["strace", "-qq", "-e", "trace=getrandom", "-e", "raw=getrandom", "-o",
                          trace, showip]
            for name, replacement in cases.items():
                with self.subTest(name):
                    ids, randoms = [], []
                    # 24 queries: that either byte of the ID is the same in
                    # all of them by chance has a chance of 2 in 256^23.
                    for _ in range(8):
                        enter_fresh_network_namespace()
                        # /dev's mounts made private alone: within a chroot
                        # the root is no mount that unshare could make so.
                        argv = ["unshare", "--mount", "--propagation", "unchanged", "sh", "-c",
                                'mount --make-rprivate /dev && mount --bind "$1" /dev/random && '
                                'user=$2 && shift 2 && '
                                'exec setpriv --reuid "$user" --regid "$user" --clear-groups "$@"',
                                "sh", replacement, str(NOBODY), *traced]
                        with DnsServer(servers()) as server:
                            status, printed, _ = run_showip(argv)
                        self.assertEqual((status, printed), (0, OUTPUT))
                        self.assertEqual(len(server.queries), 3)
                        for q in server.queries:
                            self.assertEqual(q.data[2:12], bytes.fromhex("01000001000000000000"),
                                             "the flags and counts after the ID")
                        ids += [q.id for q in server.queries]
                        with open(trace) as f:
                            made = [read_call(line) for line in f.read().splitlines()]
                        randoms += [c for c in made if c and c.name == "getrandom"]
                    self.assertGreater(len({i >> 8 for i in ids}), 1,
                                       f"the first byte never changed: {ids}")
                    self.assertGreater(len({i & 0xFF for i in ids}), 1,
                                       f"the second byte never changed: {ids}")
                    # buffer, count, flags: two bytes, and no flag.
                    self.assertEqual([[int(a, 0) for a in c.arguments.split(",")[1:3]]
                                      for c in randoms], [[2, 0]] * 24, randoms)

if __name__ == "__main__":
    unittest.main()
