"""showip as a process, against scripted DNS servers and against dnsmasq,
each run in a fresh network namespace that holds only the loopback
interface.

The program under test is built with the resolver 127.0.0.1, the echo
domain echo.test and the demo host demo.test.
"""

import dataclasses
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import unittest

from dnsserver import (A, CNAME, IN, NXDOMAIN, POINTER, TXT, DnsServer, a_rdata, answer_a,
                       answer_cname, answer_rcode, answer_txt, answers_offset, awkward_a_replies,
                       by_name, echo_sender, for_question, framed, from_address, from_other_port,
                       hang_up, in_pieces, on_send, question, raw, reply, rr, sequence, silence,
                       truncated, txt_rdata, wrong_id)
from netns import enter_fresh_network_namespace
from programs import (EMULATOR, call_name, calls, command, injected_calls, namespace_root, program,
                      run, socket_calls)

SHOWIP = program("SHOWIP")
SHOWIP_FRAME_POINTER = program("SHOWIP_FRAME_POINTER")
RESOLVER, ECHO = "127.0.0.1", "127.0.0.2"
ECHO_DOMAIN, DEMO_HOST = "echo.test", "demo.test"
TEXT, DEMO_ADDRESS = "203.0.113.7", "1.2.3.4"
UDP_ADDRESS = "192.0.2.1"  # in truncated replies, where the TCP reply has DEMO_ADDRESS
NO_ADDRESS = "0.0.0.0"
NORMAL_EXCHANGES = [(RESOLVER, ECHO_DOMAIN), (ECHO, "ip"), (RESOLVER, DEMO_HOST)]


def output(text=TEXT, address=DEMO_ADDRESS):
    """What showip prints: the echo text and the demo host's address, a line each."""
    text = text.encode("latin-1") if isinstance(text, str) else text
    return text + b"\n" + address.encode() + b"\n"


def servers(echo_address=answer_a(ECHO), text=answer_txt(TEXT), demo=answer_a(DEMO_ADDRESS)):
    """The resolver answering for the echo domain and the demo host, and the echo server."""
    return {RESOLVER: by_name({ECHO_DOMAIN: echo_address, DEMO_HOST: demo}), ECHO: text}


def records(answers=(), authority=()):
    """A reply holding the records given, as bytes."""
    return raw(lambda query: reply(query, answers, authority))


def a_record(address, rclass=IN):
    return rr(POINTER, A, rclass, 300, a_rdata(address))


def txt_record(*strings):
    return rr(POINTER, TXT, IN, 300, txt_rdata(strings))


def filler_rdata(length):
    """length bytes of character-strings."""
    data = b""
    while len(data) < length:
        size = min(255, length - len(data) - 1)
        data += bytes([size]) + b"x" * size
    return data


def sized_reply(total, address_first):
    """A reply of total bytes: an A record and a TXT record of filler, in either order."""
    def build(query):
        filler = total - answers_offset(query) - len(a_record(DEMO_ADDRESS)) - len(POINTER) - 10
        both = [a_record(DEMO_ADDRESS), rr(POINTER, TXT, IN, 300, filler_rdata(filler))]
        data = reply(query, both if address_first else both[::-1])
        assert len(data) == total
        return data
    return raw(build)


def spoof(change):
    """A handler's datagrams changed by change(query, data)."""
    def wrap(handler):
        def spoofed(query):
            return [dataclasses.replace(s, data=change(query, s.data)) for s in handler(query)]
        return spoofed
    return wrap


# A handler's datagrams cut inside the question.
cut = spoof(lambda query, data: data[:answers_offset(query) - 1])

# A handler's messages with QR clear: queries, not responses.
qr_clear = spoof(lambda query, data: data[:2] + bytes([data[2] & 0x7F]) + data[3:])


def exchanges(queries):
    return [(q.server, q.qname) for q in queries]


def asked_for(call):
    """What a call that takes a time asks for: a wait's arguments, its
    timeout among them; a clock's name."""
    return call.arguments if call.name.startswith("ppoll") else call.arguments.split(", ")[0]


class Showip(unittest.TestCase):
    def showip(self, script, tcp=None, showip=SHOWIP):
        """Runs showip in a fresh network namespace where script's servers
        listen, and tcp's over TCP; gives back its output and the queries
        they received. The stopped server stays in self.server, the time
        the program ended in self.ended."""
        enter_fresh_network_namespace()
        with DnsServer(script, tcp=tcp) as self.server:
            status, printed = run(command(showip), cwd="/", timeout=30)
            self.ended = time.monotonic()
        self.assertEqual(status, 0)
        return printed, self.server.queries

    def assert_outputs(self, cases):
        """Each case, a script and the output it should give, takes the
        three usual exchanges, one query each."""
        for name, (script, expected) in cases.items():
            with self.subTest(name):
                printed, queries = self.showip(script)
                self.assertEqual(printed, expected)
                self.assertEqual(exchanges(queries), NORMAL_EXCHANGES)

    def assert_asked_again_over_tcp(self, queries, asked, demo_sends=1):
        """The usual exchanges went over UDP, one query each but for the
        demo host's demo_sends, and those of asked, (server, name) pairs,
        again over TCP: one connection each, bringing the same query led by
        its length."""
        udp = [q for q in queries if not q.tcp]
        self.assertEqual(exchanges(udp),
                         NORMAL_EXCHANGES[:2] + [(RESOLVER, DEMO_HOST)] * demo_sends)
        sent = {(q.server, q.qname): q.data for q in udp}
        expected = [(server, struct.pack(">H", len(sent[server, name])) + sent[server, name])
                    for server, name in asked]
        tcp = [q for q in queries if q.tcp]
        self.assertEqual([(q.server, q.data) for q in tcp], expected)
        self.assertEqual(self.server.connections, [(q.server, q.sender) for q in tcp])

    def assert_demo_addresses(self, cases):
        """Each case is the demo host's reply and the address it should give."""
        self.assert_outputs({name: (servers(demo=handler), output(address=address))
                             for name, (handler, address) in cases.items()})

    def test_three_exchanges_give_the_echo_text_and_the_demo_address(self):
        printed, queries = self.showip(servers(text=echo_sender()))
        self.assertEqual(exchanges(queries), NORMAL_EXCHANGES)
        self.assertEqual(printed, output(queries[1].sender[0]))
        for q in queries:
            # The ID, flags 01 00 (recursion desired), QDCOUNT 1, no other
            # records, then the name with QTYPE A and QCLASS IN.
            header = struct.pack(">6H", q.id, 0x0100, 1, 0, 0, 0)
            self.assertEqual(q.data, header + question(q.qname))
            self.assertEqual(q.send, 1)
        # Fresh IDs and sockets: three equal ones would be one in a billion.
        self.assertGreater(len({q.id for q in queries}), 1)
        self.assertGreater(len({q.sender[1] for q in queries}), 1)

    def test_both_bytes_of_the_id_vary_from_query_to_query(self):
        # 24 queries in 8 runs: that either byte is the same in all of them
        # by chance has a chance of 2 in 256^23 (about 1 in 10^55), where a
        # byte that never changes fails every time.
        ids = []
        for _ in range(8):
            _, queries = self.showip(servers())
            ids += [q.id for q in queries]
        self.assertEqual(len(ids), 24)
        self.assertGreater(len({i >> 8 for i in ids}), 1, f"the first byte never changed: {ids}")
        self.assertGreater(len({i & 0xFF for i in ids}), 1, f"the second byte never changed: {ids}")

    def test_frame_pointers_leave_the_traps_working(self):
        # Built with frame pointers, the registers that hold them (ebp on
        # i386, r7 in Thumb code) also carry a call's arguments or number.
        printed, queries = self.showip(servers(), showip=SHOWIP_FRAME_POINTER)
        self.assertEqual(printed, output())
        self.assertEqual(exchanges(queries), NORMAL_EXCHANGES)

    def test_each_exchange_has_its_own_socket_connected_to_its_server(self):
        enter_fresh_network_namespace()
        with DnsServer(servers()):
            _, _, calls = socket_calls(command(SHOWIP))
        connected = re.compile(
            r'^connect\(.*sin_port=htons\((\d+)\), sin_addr=inet_addr\("([\d.]+)"\)')
        seen = []
        for line in calls:
            found = connected.match(line)
            seen.append((found[2], int(found[1])) if found else line.split("(", 1)[0])
        self.assertEqual([s for s in seen if s != "recvfrom"],
                         ["socket", (RESOLVER, 53), "sendto", "socket", (ECHO, 53), "sendto",
                          "socket", (RESOLVER, 53), "sendto"],
                         calls)
        # On the connected socket a query names no address of its own.
        for line in calls:
            if line.startswith("sendto("):
                self.assertIn(", NULL, ", line)

    def test_the_demo_address_is_the_first_a_record_of_class_in_among_the_answers(self):
        cases = {
            "an address record": (answer_a("10.0.100.255"), "10.0.100.255"),
            "its owner written out": (answer_a("10.0.100.255", compress=False), "10.0.100.255"),
            "an alias first": (answer_cname("www.demo.test", "198.51.100.7"), "198.51.100.7"),
            "an alias to a compressed name first":
                (answer_cname(b"\x03www" + POINTER, "198.51.100.7"), "198.51.100.7"),
            "two addresses": (answer_a("255.255.255.255", "1.2.3.4"), "255.255.255.255"),
            "class CH first": (records([a_record("6.6.6.6", 3), a_record("9.8.7.6")]), "9.8.7.6"),
            "text first": (records([txt_record("6.6.6.6"), a_record("9.8.7.6")]), "9.8.7.6"),
            "the question repeated in other case":
                (for_question(answer_a("9.8.7.6"), name="DEMO.Test"), "9.8.7.6"),
            "only an alias": (answer_cname("www.demo.test"), NO_ADDRESS),
            "NXDOMAIN": (answer_rcode(NXDOMAIN), NO_ADDRESS),
            "no answers": (answer_rcode(0), NO_ADDRESS),
            "an address in the authority section only":
                (records(authority=[a_record("6.6.6.6")]), NO_ADDRESS),
        }
        self.assert_demo_addresses(cases)

    def test_malformed_demo_replies_give_an_address_only_from_a_whole_record(self):
        # echo.test and demo.test have the same length, so the echo lookup's
        # reply leaves 127.0.0.2 where a walk past the stored bytes of a
        # malformed demo reply would find it.
        expected = {
            "cut inside the fixed fields": NO_ADDRESS,
            "rdlength past the end": NO_ADDRESS,
            "rdlength 5": NO_ADDRESS,
            "rdlength 3": NO_ADDRESS,
            "owner with label type 0x40": NO_ADDRESS,
            "owner with label type 0x80": NO_ADDRESS,
            # Owner names are stepped over, a pointer ending one, and never
            # followed: a loop cannot trap the walk and the record is whole.
            "owner a pointer loop": DEMO_ADDRESS,
            "cname a pointer loop": DEMO_ADDRESS,
            "300 bytes, the address last": DEMO_ADDRESS,
        }
        cases = {name: (handler, expected[name])
                 for name, handler in awkward_a_replies(DEMO_ADDRESS).items()}
        self.assertEqual(set(cases), set(expected))
        cases.update({
            # Only the first 512 bytes of a datagram are kept, as much as
            # one carries without EDNS.
            "the address record ending at byte 512": (sized_reply(512, False), DEMO_ADDRESS),
            "the address record ending at byte 513": (sized_reply(513, False), NO_ADDRESS),
            "600 bytes, the address first": (sized_reply(600, True), DEMO_ADDRESS),
        })
        self.assert_demo_addresses(cases)

    def test_the_echo_text_is_the_first_character_string_of_the_first_text_answer(self):
        # A datagram is kept to 512 bytes, and a record that does not fit
        # whole in them is no answer.
        longest = b"x" * 255
        cases = {
            "other characters": (answer_txt(' "x" \\ ~;'), b' "x" \\ ~;'),
            "255 bytes": (answer_txt(longest), longest),
            "the record's data past the bytes kept":
                (answer_txt(b"x" * 255, b"y" * 255), b""),
            "empty": (answer_txt(""), b""),
            "no character-string":
                (records([rr(POINTER, TXT, IN, 300, b""), txt_record("next")]), b""),
            "the record's data past the reply's end":
                (records([rr(POINTER, TXT, IN, 300, b"\x05abc", rdlength=6)]), b""),
            "two character-strings": (answer_txt("first", "second"), b"first"),
            "a length byte past the record's data":
                (records([rr(POINTER, TXT, IN, 300, b"\x09abc"), a_record("6.6.6.6")]), b"abc"),
            "an address record first": (records([a_record("6.6.6.6"), txt_record(TEXT)]), TEXT),
            "two text records": (records([txt_record(TEXT), txt_record("second")]), TEXT),
            "an address record only": (answer_a("6.6.6.6"), b""),
            "NXDOMAIN": (answer_rcode(NXDOMAIN), b""),
        }
        self.assert_outputs({name: (servers(text=handler), output(text))
                             for name, (handler, text) in cases.items()})

    def test_the_echo_text_prints_as_one_line_whatever_it_holds(self):
        # Whoever answers writes the text: each byte outside printable
        # ASCII prints as "?", so that no text can forge the second line or
        # reach the terminal as a control sequence.
        every_byte = bytes(range(255))
        cases = {
            "a forged second line": "203.0.113.7\n192.0.2.66",
            "a carriage return": "192.0.2.66\r203.0.113.7",
            "an escape that clears the screen": "\x1b[2J1.2.3.4",
            "an OSC 52 that writes the clipboard": "\x1b]52;c;aGk=\x07",
            "BEL and DEL": "\a\x7f",
            "a byte of 0xff": "1.2.3.4\xff",
            "a zero byte": "1.2\x00.3",
            "every byte but 0xff, 255 of them": every_byte,
            "empty": "",
        }
        for name, text in cases.items():
            with self.subTest(name):
                text = text.encode("latin-1") if isinstance(text, str) else text
                printed, _ = self.showip(servers(text=answer_txt(text)))
                shown = bytes(c if 0x20 <= c <= 0x7E else ord("?") for c in text)
                self.assertEqual(printed, output(shown))
                self.assertEqual(printed.count(b"\n"), 2)

    def test_no_ip_query_when_the_echo_domain_has_no_address(self):
        cases = {
            "NXDOMAIN": answer_rcode(NXDOMAIN),
            "no answers": answer_rcode(0),
            "only an alias": answer_cname("www.echo.test"),
            # A query sent to 0.0.0.0 would reach this machine.
            "the address 0.0.0.0": answer_a(NO_ADDRESS),
        }
        for name, handler in cases.items():
            with self.subTest(name):
                printed, queries = self.showip(servers(echo_address=handler))
                self.assertEqual(printed, output(""))
                self.assertEqual(exchanges(queries),
                                 [(RESOLVER, ECHO_DOMAIN), (RESOLVER, DEMO_HOST)])

    def test_spoofed_datagrams_before_the_reply_are_ignored(self):
        spoofed_echo = "127.0.0.3"
        cases = {
            "wrong ID": wrong_id,
            "other name": lambda handler: for_question(handler, name="other.test"),
            "other type": lambda handler: for_question(handler, qtype=TXT),
            "other class": lambda handler: for_question(handler, qclass=3),
            "question count 0": spoof(lambda query, data: data[:4] + b"\0\0" + data[6:]),
            "a query, QR clear": spoof(lambda query, data: data[:2] + bytes([data[2] & 0x7F]) + data[3:]),
            # The whole datagram first leaves the rest of the question where
            # the cut one is received.
            "cut inside the question": lambda handler: sequence(wrong_id(handler), cut(handler)),
            # Dropped by the kernel already, on the connected socket.
            "from another port": from_other_port,
            "from another address": lambda handler: from_address("127.0.0.9", handler),
        }

        def spoofed_first(kind):
            def first(spoofed, genuine):
                return sequence(kind(spoofed), genuine)
            script = servers(echo_address=first(answer_a(spoofed_echo), answer_a(ECHO)),
                             text=first(answer_txt("spoofed"), answer_txt(TEXT)),
                             demo=first(answer_a("6.6.6.6"), answer_a(DEMO_ADDRESS)))
            script[spoofed_echo] = answer_txt("from the spoofed echo server")
            return script
        self.assert_outputs({name: (spoofed_first(kind), output()) for name, kind in cases.items()})

    def test_a_reply_to_the_second_send_is_taken(self):
        printed, queries = self.showip(servers(echo_address=on_send(2, answer_a(ECHO)),
                                               text=on_send(2, answer_txt(TEXT)),
                                               demo=on_send(2, answer_a(DEMO_ADDRESS))))
        self.assertEqual(printed, output())
        # A second send is the same bytes from the same socket.
        self.assertEqual([(q.server, q.qname, q.send) for q in queries],
                         [(server, name, send) for server, name in NORMAL_EXCHANGES
                          for send in (1, 2)])

    def test_a_query_without_reply_is_sent_three_times_then_given_up(self):
        cases = {
            "nothing answers": ({RESOLVER: silence, ECHO: silence}, output("", NO_ADDRESS),
                                [(RESOLVER, ECHO_DOMAIN)] * 3 + [(RESOLVER, DEMO_HOST)] * 3),
            "only the demo host goes unanswered":
                (servers(demo=silence), output(address=NO_ADDRESS),
                 NORMAL_EXCHANGES[:2] + [(RESOLVER, DEMO_HOST)] * 3),
        }
        for name, (script, expected, sent) in cases.items():
            with self.subTest(name):
                start = time.monotonic()
                printed, queries = self.showip(script)
                # A guard against hanging, not a measure of speed.
                self.assertLess(time.monotonic() - start, 15)
                self.assertEqual(printed, expected)
                self.assertEqual(exchanges(queries), sent)
                # Each resend is the same bytes from the same socket.
                for query_name in (ECHO_DOMAIN, DEMO_HOST):
                    sends = {(q.sender, q.data) for q in queries if q.qname == query_name}
                    self.assertEqual(len(sends), 1, sends)

    def test_a_truncated_demo_reply_is_asked_for_again_over_tcp(self):
        with_answer, without = truncated(answer_a(UDP_ADDRESS)), truncated(answer_rcode(0))
        # Two seconds in, with one second left for TCP.
        late = on_send(3, with_answer)
        whole = framed(answer_a(DEMO_ADDRESS))
        cut_short = spoof(lambda query, data: data[:20])

        def overstating(query):
            """The reply led by a length 100 bytes past it; the connection stays open."""
            message = reply(query, [a_record(DEMO_ADDRESS)])
            return struct.pack(">H", len(message) + 100) + message
        overstated = raw(overstating)
        # The truncated reply, what the TCP listener sends (None: there is
        # none, and the connection is refused) and the address printed.
        # Over TCP the reply is kept whole, up to the 65,535 bytes that its
        # length can declare.
        cases = {
            "the TCP reply's address over the truncated one's": (with_answer, whole, DEMO_ADDRESS),
            "the TCP reply's address, the truncated one holding none":
                (without, whole, DEMO_ADDRESS),
            "the TCP reply byte by byte": (with_answer, in_pieces(whole), DEMO_ADDRESS),
            "512 bytes in pieces of 50, the address last":
                (with_answer, in_pieces(framed(sized_reply(512, False)), size=50), DEMO_ADDRESS),
            "the address record ending at byte 513":
                (with_answer, framed(sized_reply(513, False)), DEMO_ADDRESS),
            "65535 bytes in pieces of 4096, the address last":
                (with_answer, in_pieces(framed(sized_reply(65535, False)), size=4096),
                 DEMO_ADDRESS),
            # Each receive is offered room up to the buffer's end, and no
            # further: what the server sends past the message stays unread.
            "65535 bytes in pieces of 4096, then more than the length declares":
                (with_answer, in_pieces(spoof(lambda query, data: data + b"\xff" * 64)(
                    framed(sized_reply(65535, False))), size=4096), DEMO_ADDRESS),
            "20000 bytes, the address first":
                (with_answer, framed(sized_reply(20000, True)), DEMO_ADDRESS),
            "a wrong ID": (with_answer, framed(wrong_id(answer_a(DEMO_ADDRESS))), UDP_ADDRESS),
            "QR clear": (with_answer, framed(qr_clear(answer_a(DEMO_ADDRESS))), UDP_ADDRESS),
            "another question":
                (with_answer, framed(for_question(answer_a(DEMO_ADDRESS), name="other.test")),
                 UDP_ADDRESS),
            "a length of zero": (with_answer, raw(lambda query: b"\0\0"), UDP_ADDRESS),
            "closed inside the reply":
                (with_answer, sequence(cut_short(whole), hang_up), UDP_ADDRESS),
            "closed without a reply": (without, hang_up, NO_ADDRESS),
            "no listener": (with_answer, None, UDP_ADDRESS),
            "silence after a late truncated reply": (late, silence, UDP_ADDRESS),
            "silence, the truncated reply holding none": (without, silence, NO_ADDRESS),
            "a length past the bytes sent": (with_answer, overstated, UDP_ADDRESS),
        }
        waiting_out = {silence, overstated}
        for name, (truncated_reply, tcp, address) in cases.items():
            with self.subTest(name):
                listeners = {} if tcp is None else {RESOLVER: by_name({DEMO_HOST: tcp})}
                printed, queries = self.showip(servers(demo=truncated_reply), listeners)
                self.assertEqual(printed, output(address=address))
                asked = [] if tcp is None else [(RESOLVER, DEMO_HOST)]
                demo_sends = 3 if truncated_reply is late else 1
                self.assert_asked_again_over_tcp(queries, asked, demo_sends)
                # Guards against hanging: the TCP exchange takes from the
                # three seconds of the UDP one, even when little is left,
                # and a connection that is refused or closed is not waited
                # on as silence is.
                waited = self.ended - next(q.time for q in queries if q.qname == DEMO_HOST)
                self.assertLess(waited, 4 if tcp in waiting_out else 2)

    def test_every_exchange_asks_again_over_tcp_after_a_truncated_reply(self):
        truncated_echo = "127.0.0.3"
        script = servers(echo_address=truncated(answer_a(truncated_echo)),
                         text=truncated(answer_txt("truncated")),
                         demo=truncated(answer_a(UDP_ADDRESS)))
        script[truncated_echo] = answer_txt("from the truncated reply's address")
        tcp = {RESOLVER: by_name({ECHO_DOMAIN: framed(answer_a(ECHO)),
                                  DEMO_HOST: framed(answer_a(DEMO_ADDRESS))}),
               ECHO: framed(answer_txt(TEXT))}
        printed, queries = self.showip(script, tcp)
        self.assertEqual(printed, output())
        self.assert_asked_again_over_tcp(queries, NORMAL_EXCHANGES)

    def test_sockets_are_made_with_the_types_and_flags_of_the_architecture(self):
        # Read from the program's own calls: under emulation, as the
        # emulator logs them before making them, since it drops a flag bit
        # that it does not know (a wrong SOCK_NONBLOCK would still give a
        # working socket there) where a real kernel refuses the call.
        enter_fresh_network_namespace()
        script = servers(demo=truncated(answer_a(UDP_ADDRESS)))
        tcp = {RESOLVER: by_name({DEMO_HOST: framed(answer_a(DEMO_ADDRESS))})}
        with DnsServer(script, tcp=tcp):
            printed, made = calls(SHOWIP, "/", timeout=30)
        self.assertEqual(printed, output())
        types = [re.sub(r"\s", "", call.arguments).split(",")[:3]
                 for call in made if call.name == "socket"]
        udp = ["AF_INET", "SOCK_DGRAM", "IPPROTO_IP"]
        tcp = ["AF_INET", "SOCK_STREAM|SOCK_NONBLOCK", "IPPROTO_IP"]
        self.assertEqual([[t.replace("PF_", "AF_") for t in call] for call in types],
                         [udp, udp, udp, tcp], made)

    def test_a_normal_run_makes_exactly_these_system_calls(self):
        # Three exchanges, each with a fresh ID, socket and wait, and one
        # write for each print. Where strace reads the calls (not under
        # emulation), their arguments too, but for the random IDs.
        enter_fresh_network_namespace()
        with DnsServer(servers()):
            printed, made = calls(SHOWIP, "/", timeout=30)
        self.assertEqual(printed, output())
        # One character as strace writes it in a string.
        char = r'(?:\\[0-7]{1,3}|\\[a-z"\\]|[^\\"])'
        address = r'\{sa_family=AF_INET, sin_port=htons\(53\), sin_addr=inet_addr\("%s"\)\}'

        def exchange(server, name):
            # The header, the name's labels and its closing zero, type and class.
            length = 12 + len(name) + 2 + 4
            return [("open", r'"/dev/random", O_RDONLY'), ("read", rf'3, "{char}{char}", 2'),
                    ("close", "3"), ("socket", "AF_INET, SOCK_DGRAM, IPPROTO_IP"),
                    ("connect", rf"3, {address % server}, 16"),
                    ("sendto", rf'3, "{char}{char}.*", {length}, MSG_NOSIGNAL, NULL, 16'),
                    ("ppoll_time64",
                     r"\[\{fd=3, events=POLLIN\}\], 1, \{tv_sec=1, tv_nsec=0\}, NULL, 0\b.*"),
                    ("recvfrom", rf'3, "{char}{char}.*, 512, MSG_DONTWAIT, {address % server}, \[16\]'),
                    ("close", "3")]

        def writes(line):
            return [("write", rf'1, "{re.escape(line)}", {len(line)}'), ("write", r'1, "\\n", 1')]

        expected = (exchange(RESOLVER, ECHO_DOMAIN) + exchange(ECHO, "ip") + writes(TEXT)
                    + exchange(RESOLVER, DEMO_HOST) + writes(DEMO_ADDRESS) + [("exit", "0")])
        self.assertEqual([call.name for call in made], [call_name(name) for name, _ in expected],
                         made)
        if not EMULATOR:
            for call, (_, pattern) in zip(made, expected):
                self.assertRegex(call.arguments, f"^{pattern}$", call.name)

    def test_the_time_that_dropped_datagrams_take_is_read_on_the_monotonic_clock(self):
        # A wall clock that is set meanwhile must neither stretch the wait
        # nor cut it short. Each exchange drops one datagram, under a wrong
        # ID, before its reply, and reads the clock once for it.
        enter_fresh_network_namespace()
        first = lambda handler: sequence(wrong_id(handler), handler)
        script = servers(echo_address=first(answer_a(ECHO)), text=first(answer_txt(TEXT)),
                         demo=first(answer_a(DEMO_ADDRESS)))
        with DnsServer(script):
            printed, made = calls(SHOWIP, "/", timeout=30)
        self.assertEqual(printed, output())
        clocks = [call.arguments.split(",")[0] for call in made
                  if call.name.startswith("clock_gettime")]
        self.assertEqual(clocks, ["CLOCK_MONOTONIC"] * 3, made)

    @unittest.skipIf(EMULATOR, "strace sees the emulator's calls, not the program's: "
                               "run where this machine runs the programs itself (i386)")
    @unittest.skipUnless(call_name("ppoll_time64") == "ppoll_time64",
                         "a 64-bit ABI has only the calls that take a 64-bit time")
    def test_the_time_is_kept_with_either_kind_of_time_call(self):
        # A kernel built without COMPAT_32BIT_TIME has no ppoll and no
        # clock_gettime; one before Linux 5.1 has no ppoll_time64 and no
        # clock_gettime64, and each of those is then tried once more with
        # the older call. A datagram under a wrong ID before each reply
        # makes each exchange read the clock.
        def spoof_first(genuine):
            return sequence(wrong_id(genuine), genuine)
        script = servers(echo_address=spoof_first(answer_a(ECHO)),
                         text=spoof_first(answer_txt(TEXT)),
                         demo=spoof_first(answer_a(DEMO_ADDRESS)))
        enter_fresh_network_namespace()
        with DnsServer(script):
            _, normal = calls(SHOWIP, "/", timeout=30)
        names = [call.name for call in normal]
        older = {"ppoll_time64": "ppoll", "clock_gettime64": "clock_gettime"}
        cases = {
            "without the 32-bit calls": ("ppoll,clock_gettime", names),
            "without the 64-bit calls":
                ("ppoll_time64,clock_gettime64",
                 [n for name in names for n in [name] + ([older[name]] if name in older else [])]),
        }
        for case, (missing, expected) in cases.items():
            with self.subTest(case):
                enter_fresh_network_namespace()
                with DnsServer(script):
                    status, printed, made = injected_calls(command(SHOWIP),
                                                           f"{missing}:error=ENOSYS", timeout=30)
                self.assertEqual((status, printed), (0, output()))
                self.assertEqual([call.name for call in made], expected, made)
                self.assertIn("clock_gettime64", expected)
                for call, following in zip(made, made[1:]):
                    if call.error:
                        self.assertEqual((call.name in missing.split(","), call.error),
                                         (True, "ENOSYS"), call)
                        self.assertEqual((following.name, asked_for(following)),
                                         (older[call.name], asked_for(call)))

    @unittest.skipIf(EMULATOR, "strace sees the emulator's calls, not the program's: "
                               "run where this machine runs the programs itself (i386, x86-64)")
    def test_a_wait_that_fails_ends_the_exchange_at_once(self):
        # Waiting again would fail again at once, not a second later: no
        # query is sent again, and the run goes on as after an exchange
        # without a reply, ending at once.
        wait = call_name("ppoll_time64")
        for error in ("EINVAL", "ENOMEM"):
            with self.subTest(error):
                enter_fresh_network_namespace()
                start = time.monotonic()
                with DnsServer(servers()) as server:
                    status, printed, made = injected_calls(command(SHOWIP),
                                                           f"{wait}:error={error}", timeout=30)
                self.assertEqual((status, printed), (0, output("", NO_ADDRESS)))
                self.assertEqual(exchanges(server.queries),
                                 [(RESOLVER, ECHO_DOMAIN), (RESOLVER, DEMO_HOST)])
                names = [call.name for call in made]
                self.assertEqual(names.count("sendto"), 2, made)
                for call, following in zip(made, made[1:]):
                    if call.name == wait:
                        self.assertEqual((call.error, following.name), (error, "close"))
                # A guard against resending for seconds, not a measure of speed.
                self.assertLess(time.monotonic() - start, 2)

    def test_a_reply_with_tc_clear_is_not_asked_for_over_tcp(self):
        def truncated_spoof_first(genuine):
            return sequence(wrong_id(truncated(answer_a("6.6.6.6"))), genuine)
        cases = {
            "TC clear": servers(),
            "a truncated spoof first":
                servers(echo_address=truncated_spoof_first(answer_a(ECHO)),
                        text=truncated_spoof_first(answer_txt(TEXT)),
                        demo=truncated_spoof_first(answer_a(DEMO_ADDRESS))),
        }
        tcp = {RESOLVER: framed(answer_a("6.6.6.6")), ECHO: framed(answer_txt("over TCP"))}
        for name, script in cases.items():
            with self.subTest(name):
                printed, queries = self.showip(script, tcp)
                self.assertEqual(printed, output())
                self.assert_asked_again_over_tcp(queries, [])


DNSMASQ = shutil.which("dnsmasq", path=os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin"]))
DNSMASQ_DEMO_ADDRESS = "198.51.100.7"


@unittest.skipUnless(DNSMASQ, "needs dnsmasq, from the Debian package dnsmasq-base")
class ShowipWithDnsmasq(unittest.TestCase):
    """dnsmasq as the resolver: replies in the wire format of a program
    written elsewhere. The echo server stays scripted, since dnsmasq gives a
    text record only to a query for one."""

    def setUp(self):
        if namespace_root():
            self.skipTest("dnsmasq, as root of a user namespace, cannot change its group")
        enter_fresh_network_namespace()
        if os.geteuid() != 0:
            self.let_every_user_bind_low_ports()
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.dnsmasq = None

    def tearDown(self):
        if self.dnsmasq is not None:
            self.dnsmasq.terminate()
            try:
                self.dnsmasq.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.dnsmasq.kill()
                self.dnsmasq.wait()
            self.dnsmasq.stdout.close()

    def let_every_user_bind_low_ports(self):
        # Inside the user namespace that netns made, dnsmasq runs without
        # privilege and could not bind port 53 otherwise. The setting
        # belongs to this network namespace alone.
        try:
            with open("/proc/sys/net/ipv4/ip_unprivileged_port_start", "w") as f:
                f.write("0")
        except OSError as error:
            self.skipTest(f"dnsmasq cannot bind port 53 without root here: {error}")

    def start_dnsmasq(self, *options):
        """Starts dnsmasq on 127.0.0.1:53, reading no configuration of this
        machine; gives back its reply to a query for the demo host once it
        answers."""
        pid_file = os.path.join(self.folder.name, "dnsmasq.pid")
        self.dnsmasq = subprocess.Popen(
            [DNSMASQ, "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
             f"--listen-address={RESOLVER}", "--bind-interfaces", "--port=53",
             f"--pid-file={pid_file}", "--log-facility=-", *options],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        probe = struct.pack(">6H", 0x5A5A, 0x0100, 1, 0, 0, 0) + question(DEMO_HOST)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.settimeout(0.1)
            for _ in range(100):
                if self.dnsmasq.poll() is not None:
                    self.fail(f"dnsmasq ended: {self.dnsmasq.stdout.read().decode()}")
                s.sendto(probe, (RESOLVER, 53))
                try:
                    return s.recv(512)
                except TimeoutError:
                    continue
        self.fail("dnsmasq did not answer within 10 seconds")

    def assert_lookups_succeed(self):
        """Runs showip: one query for "ip" reaches the echo server, and the
        output is the echo text and dnsmasq's address for the demo host."""
        with DnsServer({ECHO: echo_sender()}) as echo:
            status, printed = run(command(SHOWIP), cwd="/", timeout=30)
        self.assertEqual([q.qname for q in echo.queries], ["ip"])
        self.assertEqual((status, printed),
                         (0, output(echo.queries[0].sender[0], DNSMASQ_DEMO_ADDRESS)))

    def test_address_records(self):
        self.start_dnsmasq(f"--host-record={ECHO_DOMAIN},{ECHO}",
                           f"--host-record={DEMO_HOST},{DNSMASQ_DEMO_ADDRESS}")
        self.assert_lookups_succeed()

    def test_aliases_in_front_of_the_address_records(self):
        demo_reply = self.start_dnsmasq(
            f"--host-record=server.echo.test,{ECHO}", f"--cname={ECHO_DOMAIN},server.echo.test",
            f"--host-record=www.demo.test,{DNSMASQ_DEMO_ADDRESS}",
            f"--cname={DEMO_HOST},www.demo.test")
        # The first answer really is the alias.
        first_type = demo_reply[12 + len(question(DEMO_HOST)) + 2:][:2]
        self.assertEqual(first_type, struct.pack(">H", CNAME))
        self.assert_lookups_succeed()


if __name__ == "__main__":
    unittest.main()
