"""showip as a process, asking recursive resolvers written elsewhere:
unbound, BIND's named, Knot Resolver, the PowerDNS Recursor and dnsmasq.
Each in turn serves 127.0.0.1:53 in a fresh network namespace, sending
the zone test. to Knot DNS, authoritative on 127.0.0.3; the echo server stays
scripted, on 127.0.0.2, where the zone puts echo.test.

One showip is built for each case, all with the resolver 127.0.0.1 and
the echo domain echo.test, each with the demo host of its case, so that
each server starts once for all of them.
"""

import dataclasses
import os
import re
import tempfile
import unittest

import resolvers
from dnsserver import A, CNAME, NXDOMAIN, DnsServer, echo_sender
from netns import enter_fresh_network_namespace
from programs import command, program, socket_calls

RESOLVER, ECHO, AUTHORITY = "127.0.0.1", "127.0.0.2", "127.0.0.3"
ZONE, ECHO_DOMAIN = "test.", "echo.test"
NO_ADDRESS = "0.0.0.0"

# 121 bytes each: the first answer record is a CNAME to the first, which
# is a CNAME to the second, so that the address record lies past byte 200.
LONG_NAMES = ["a" * 60 + "." + "b" * 55 + ".test", "c" * 60 + "." + "d" * 55 + ".test"]
# Five aliases of 122 bytes each, then the address: 725 bytes, which come
# truncated over UDP and whole over TCP, the address record past byte 512.
LONGER_NAMES = [f"{a * 60}.{b * 60}.test" for a, b in zip("ghijk", "lmnop")]
# More than a reply without EDNS carries: 40 records of 16 bytes.
MANY_ADDRESSES = tuple(f"203.0.113.{i}" for i in range(1, 41))

ZONE_FILE = f"""$ORIGIN {ZONE}
$TTL 300
@          SOA   ns hostmaster 1 3600 600 86400 300
@          NS    ns
ns         A     {AUTHORITY}
echo       A     {ECHO}
plain      A     198.51.100.7
chain      CNAME one.chain
one.chain  CNAME two.chain
two.chain  A     198.51.100.8
long       CNAME {LONG_NAMES[0]}.
{LONG_NAMES[0]}. CNAME {LONG_NAMES[1]}.
{LONG_NAMES[1]}. A 198.51.100.9
longer     CNAME {LONGER_NAMES[0]}.
""" + "".join(f"{alias}. CNAME {target}.\n" for alias, target in zip(LONGER_NAMES, LONGER_NAMES[1:])) \
    + f"{LONGER_NAMES[-1]}. A 198.51.100.10\n" \
    + "".join(f"many       A     {address}\n" for address in MANY_ADDRESSES)


@dataclasses.dataclass(frozen=True)
class Case:
    """A demo host, the showip built for it (named by an environment
    variable) and the addresses it may print; then what the resolver's own
    reply over UDP holds, which makes the case what it claims to be."""
    host: str
    variable: str
    addresses: tuple
    answer_types: tuple = ()
    rcode: int = 0
    truncated: bool = False  # so that showip asks again over TCP
    address_past: int = 0  # a byte before the first address record, in the whole reply


CASES = [
    Case("plain.test", "SHOWIP_PLAIN", ("198.51.100.7",), (A,)),
    Case("chain.test", "SHOWIP_CHAIN", ("198.51.100.8",), (CNAME, CNAME, A)),
    # Resolvers may turn the order of the records round.
    Case("many.test", "SHOWIP_MANY", MANY_ADDRESSES, truncated=True),
    Case("long.test", "SHOWIP_LONG", ("198.51.100.9",), (CNAME, CNAME, A), address_past=200),
    Case("longer.test", "SHOWIP_LONGER", ("198.51.100.10",), truncated=True, address_past=512),
    Case("missing.test", "SHOWIP_MISSING", (NO_ADDRESS,), rcode=NXDOMAIN),
]
PROGRAMS = {case.host: program(case.variable) for case in CASES}


def streams(calls):
    """From strace's lines for socket, connect and recvfrom: the address
    that each TCP socket connected to, with the bytes read from it."""
    kinds, read = {}, []
    for line in calls:
        if found := re.match(r"socket\(AF_INET, (SOCK_\w+).* = (\d+)$", line):
            kinds[found[2]] = found[1]
        elif (found := re.match(r'connect\((\d+), .*inet_addr\("([\d.]+)"\)', line)) \
                and kinds.get(found[1]) == "SOCK_STREAM":
            read.append([found[2], 0])
        elif (found := re.match(r"recvfrom\((\d+), .* = (\d+)$", line)) \
                and kinds.get(found[1]) == "SOCK_STREAM":
            read[-1][1] += int(found[2])
    return [tuple(pair) for pair in read]


@unittest.skipUnless(os.geteuid() == 0, "the servers run as root, as in CI")
class ShowipThroughRealResolvers(unittest.TestCase):
    def setUp(self):
        enter_fresh_network_namespace()
        folder = tempfile.TemporaryDirectory(prefix="showtools-resolvers-")
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        zone_file = os.path.join(self.folder, "test.zone")
        with open(zone_file, "w") as f:
            f.write(ZONE_FILE)
        knotd = self.start("knotd", resolvers.knotd, AUTHORITY, zone_file)
        reply = knotd.wait_until_answering(AUTHORITY, ECHO_DOMAIN)
        self.assertTrue(reply.authoritative, reply)

    def start(self, name, configure, address, source):
        """Starts a server on address, for the zone from source, with the
        configuration that configure writes into a folder of its own; it
        is stopped when the test ends."""
        folder = os.path.join(self.folder, name)
        os.mkdir(folder)
        daemon = resolvers.Daemon(name, configure(folder, address, ZONE, source), folder)
        self.addCleanup(daemon.stop)
        return daemon

    def showip(self, case):
        """Runs the showip of case under strace; gives back its exit status
        and output, the names the echo server was asked, the address those
        queries came from, and showip's TCP connections."""
        with DnsServer({ECHO: echo_sender()}) as echo:
            status, printed, calls = socket_calls(command(PROGRAMS[case.host]), timeout=30)
        tcp = streams(calls)
        sender = echo.queries[0].sender[0] if echo.queries else None
        return status, printed, [q.qname for q in echo.queries], sender, tcp

    def assert_cases(self, name, configure):
        """Starts the resolver, then checks every case through it: the echo
        text is the address the query for "ip" came from, and the demo
        address one of the case's."""
        self.start(name, configure, RESOLVER, AUTHORITY).wait_until_answering(RESOLVER, ECHO_DOMAIN)
        for case in CASES:
            with self.subTest(case.host):
                # Asked before showip: once dnsmasq holds the whole chain
                # of the longer aliases, its cache gives a shorter one that
                # is not truncated.
                reply = resolvers.ask(RESOLVER, case.host)
                self.assertIsNotNone(reply)
                self.assertEqual((reply.rcode, reply.truncated), (case.rcode, case.truncated))
                if not case.truncated:
                    self.assertEqual(tuple(r.type for r in reply.answers), case.answer_types)

                status, printed, asked, sender, tcp = self.showip(case)
                self.assertEqual(status, 0)
                self.assertEqual(asked, ["ip"])
                lines = printed.decode("latin-1").split("\n")
                self.assertEqual(len(lines), 3, printed)
                self.assertEqual(lines[0], sender)
                self.assertIn(lines[1], case.addresses)
                self.assertEqual(lines[2], "")
                # Only after a truncated reply does showip ask over TCP, of
                # the resolver, and read a reply there. The output alone
                # cannot tell: named's truncated reply holds 30 of the
                # addresses.
                if case.truncated:
                    self.assertEqual(len(tcp), 1, tcp)
                    self.assertEqual(tcp[0][0], RESOLVER)
                    self.assertGreater(tcp[0][1], 2 + case.address_past)
                else:
                    self.assertEqual(tcp, [])

                if case.address_past:
                    # Where the resolver's reply comes truncated, the whole
                    # one from the zone's own server, over TCP.
                    whole = resolvers.ask(AUTHORITY, case.host, over_tcp=True) \
                        if case.truncated else reply
                    first = next(r for r in whole.answers if r.type == A)
                    self.assertGreater(first.offset, case.address_past)

    def test_unbound(self):
        self.assert_cases("unbound", resolvers.unbound)

    def test_named(self):
        self.assert_cases("named", resolvers.named)

    def test_knot_resolver(self):
        self.assert_cases("kresd", resolvers.kresd)

    def test_pdns_recursor(self):
        self.assert_cases("pdns_recursor", resolvers.pdns_recursor)

    def test_dnsmasq(self):
        self.assert_cases("dnsmasq", resolvers.dnsmasq)


if __name__ == "__main__":
    unittest.main()
