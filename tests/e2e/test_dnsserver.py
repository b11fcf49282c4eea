"""The scripted DNS server, checked with plain UDP and TCP clients in a fresh network namespace."""

import os
import socket
import struct
import sys
import time
import unittest

# Also importable when run as tests/e2e/test_dnsserver.py from the top folder.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from dnsserver import (A, PORT, TXT, DnsServer, answer_a, answer_txt, awkward_a_replies,
                       by_name, delayed, echo_sender, for_question, framed, from_address,
                       from_other_port, hang_up, in_pieces, on_send, question, raw, sequence,
                       silence, truncated, wrong_id)
from netns import enter_fresh_network_namespace

RESOLVER, ECHO = "127.0.0.1", "127.0.0.2"
ID = 0x1234


def header(query_id, flags, answers):
    return struct.pack(">6H", query_id, flags, 1, answers, 0, 0)


def record(owner, rtype, rdata):
    return owner + struct.pack(">HHIH", rtype, 1, 300, len(rdata)) + rdata


def with_length(message):
    return struct.pack(">H", len(message)) + message


class DnsServerTest(unittest.TestCase):
    def setUp(self):
        enter_fresh_network_namespace()
        self.assertEqual([name for _, name in socket.if_nameindex()], ["lo"])
        self.client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.client.bind((RESOLVER, 0))
        self.client.settimeout(0.5)
        self.addCleanup(self.client.close)

    def ask(self, server, name, qtype=A):
        self.client.sendto(header(ID, 0x0100, 0) + question(name, qtype), (server, PORT))

    def receive(self):
        """(data, sender) of the next datagram, or None after half a second without one."""
        try:
            return self.client.recvfrom(1024)
        except TimeoutError:
            return None

    def connect(self, server):
        client = socket.create_connection((server, PORT), timeout=0.5)
        self.addCleanup(client.close)
        return client

    def stream(self, client):
        """The pieces received over client, and whether the server closed
        the connection before half a second passed without a piece."""
        pieces = []
        try:
            while piece := client.recv(1024):
                pieces.append(piece)
        except TimeoutError:
            return pieces, False
        except ConnectionResetError:
            pass
        return pieces, True

    def test_a_query_sent_just_before_the_stop_is_taken(self):
        # A client that sends its last query and ends at once: the server
        # stopped right after still has it, however the wake-up orders them.
        for attempt in range(200):
            with DnsServer({RESOLVER: silence}) as server:
                self.ask(RESOLVER, "last.test")
            self.assertEqual([q.qname for q in server.queries], ["last.test"], attempt)

    def test_a_answer_repeats_id_and_question(self):
        cases = {
            "owner a pointer": (dict(), b"\xc0\x0c"),
            "owner written out": (dict(compress=False), b"\x04Echo\x04Test\x00"),
        }
        for name, (options, owner) in cases.items():
            script = {RESOLVER: by_name({"echo.test": answer_a(ECHO, **options)})}
            with self.subTest(name), DnsServer(script) as server:
                self.ask(RESOLVER, "Echo.Test")
                expected = (header(ID, 0x8180, 1) + b"\x04Echo\x04Test\x00\x00\x01\x00\x01"
                            + record(owner, A, bytes([127, 0, 0, 2])))
                self.assertEqual(self.receive(), (expected, (RESOLVER, PORT)))
                [q] = server.queries
                self.assertEqual((q.server, q.sender, q.send, q.id, q.qname, q.qtype, q.qclass),
                                 (RESOLVER, self.client.getsockname(), 1, ID, "Echo.Test", A, 1))

    def test_txt_answer(self):
        cases = {
            "the querier's address": (echo_sender(), b"\x09127.0.0.1"),
            "two character-strings": (answer_txt("a", "bc"), b"\x01a\x02bc"),
        }
        for name, (handler, rdata) in cases.items():
            with self.subTest(name), DnsServer({ECHO: handler}):
                self.ask(ECHO, "ip")
                expected = header(ID, 0x8180, 1) + question("ip") + record(b"\xc0\x0c", TXT, rdata)
                self.assertEqual(self.receive(), (expected, (ECHO, PORT)))

    def test_spoofs_come_first_from_where_they_claim(self):
        genuine = answer_a("1.1.1.1")
        spoof = answer_a("6.6.6.6")
        # Each check is given the spoof's (data, sender).
        cases = {
            "other port": (from_other_port(spoof),
                           lambda data, sender: sender[0] == RESOLVER and sender[1] != PORT),
            "other address": (from_address("127.0.0.9", spoof),
                              lambda data, sender: sender == ("127.0.0.9", PORT)),
            "wrong id": (wrong_id(spoof),
                         lambda data, sender: data[:2] == struct.pack(">H", ID + 1)),
            "other name": (for_question(spoof, name="other.test"),
                           lambda data, sender: question("other.test") in data),
            "other type": (for_question(spoof, qtype=TXT),
                           lambda data, sender: question("demo.test", TXT) in data),
        }
        for name, (handler, check) in cases.items():
            with self.subTest(name), DnsServer({RESOLVER: sequence(handler, genuine)}):
                self.ask(RESOLVER, "demo.test")
                data, sender = self.receive()
                self.assertTrue(data.endswith(bytes([6, 6, 6, 6])))
                self.assertTrue(check(data, sender), (data, sender))
                expected = (header(ID, 0x8180, 1) + question("demo.test")
                            + record(b"\xc0\x0c", A, bytes([1, 1, 1, 1])))
                self.assertEqual(self.receive(), (expected, (RESOLVER, PORT)))

    def test_delayed_datagram_comes_after_later_ones(self):
        late_then_early = sequence(delayed(0.2, answer_a("2.2.2.2")), answer_a("1.1.1.1"))
        with DnsServer({RESOLVER: late_then_early}):
            self.ask(RESOLVER, "demo.test")
            self.assertTrue(self.receive()[0].endswith(bytes([1, 1, 1, 1])))
            self.assertTrue(self.receive()[0].endswith(bytes([2, 2, 2, 2])))

    def test_no_answer_and_answer_to_the_second_send_only(self):
        cases = {
            "silence": (silence, [None, None, None]),
            "second send": (on_send(2, answer_a("1.1.1.1")), [None, bytes([1, 1, 1, 1]), None]),
        }
        for name, (handler, answers) in cases.items():
            with self.subTest(name), DnsServer({RESOLVER: handler}) as server:
                received = []
                for _ in answers:
                    self.ask(RESOLVER, "demo.test")
                    got = self.receive()
                    received.append(got and got[0][-4:])
                self.assertEqual(received, answers)
                self.assertEqual([q.send for q in server.queries], [1, 2, 3])

    def test_awkward_replies_repeat_id_and_question(self):
        asked = question("demo.test")
        for name, handler in awkward_a_replies().items():
            with self.subTest(name), DnsServer({RESOLVER: handler}):
                self.ask(RESOLVER, "demo.test")
                data, _ = self.receive()
                self.assertEqual((data[:6], data[12:12 + len(asked)]),
                                 (struct.pack(">3H", ID, 0x8180, 1), asked))
                if name.startswith("300 bytes"):
                    self.assertEqual(len(data), 300)

    def test_truncated_reply_has_the_tc_bit(self):
        with DnsServer({RESOLVER: truncated(answer_a("1.1.1.1"))}):
            self.ask(RESOLVER, "demo.test")
            data, _ = self.receive()
            self.assertEqual(data[:4], struct.pack(">2H", ID, 0x8380))

    def test_tcp_sends_the_handlers_bytes_over_the_connection(self):
        query = header(ID, 0x0100, 0) + question("demo.test")
        message = (header(ID, 0x8180, 1) + question("demo.test")
                   + record(b"\xc0\x0c", A, bytes([1, 1, 1, 1])))
        # Each case gives the bytes received and whether the server closed the connection.
        cases = {
            "a framed reply": (framed(answer_a("1.1.1.1")), with_length(message), False),
            "a wrong ID": (framed(wrong_id(answer_a("1.1.1.1"))),
                           with_length(struct.pack(">H", ID + 1) + message[2:]), False),
            "byte by byte": (in_pieces(framed(answer_a("1.1.1.1"))), with_length(message), False),
            "silence": (silence, b"", False),
            "hanging up": (hang_up, b"", True),
            "part of a reply, then hanging up":
                (sequence(raw(lambda query: with_length(message)[:9]), hang_up),
                 with_length(message)[:9], True),
        }
        for name, (handler, expected, closed) in cases.items():
            with self.subTest(name), DnsServer({}, tcp={RESOLVER: handler}) as server:
                client = self.connect(RESOLVER)
                client.sendall(with_length(query))
                pieces, was_closed = self.stream(client)
                self.assertEqual((b"".join(pieces), was_closed), (expected, closed))
                if name == "byte by byte":
                    self.assertGreater(len(pieces), 1)
                [q] = server.queries
                self.assertEqual((q.tcp, q.data, q.id, q.qname, q.send),
                                 (True, with_length(query), ID, "demo.test", 1))
                self.assertEqual(server.connections, [(RESOLVER, client.getsockname())])

    def test_tcp_listens_only_where_asked_and_stop_closes_connections(self):
        server = DnsServer({RESOLVER: silence}, tcp={ECHO: silence})
        try:
            with self.assertRaises(ConnectionRefusedError):
                self.connect(RESOLVER)
            client = self.connect(ECHO)
            # One query in two pieces, the second with the next query behind it.
            first, second = (with_length(header(n, 0x0100, 0) + question("demo.test"))
                             for n in (1, 2))
            client.sendall(first[:5])
            time.sleep(0.05)
            client.sendall(first[5:] + second)
            self.assertEqual(self.stream(client), ([], False))
        finally:
            server.stop()
        self.assertEqual([(q.tcp, q.id, q.data) for q in server.queries],
                         [(True, 1, first), (True, 2, second)])
        self.assertEqual(self.stream(client), ([], True))

    def test_udp_socket_sends_from_the_servers_address_and_port(self):
        with DnsServer({RESOLVER: silence}) as server:
            server.udp_socket(RESOLVER).sendto(b"flood", self.client.getsockname())
            self.assertEqual(self.receive(), (b"flood", (RESOLVER, PORT)))


if __name__ == "__main__":
    unittest.main()
