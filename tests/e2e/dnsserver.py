"""A scripted DNS server on loopback addresses, for the end-to-end tests.

Each address the server listens on has a handler: a function of the
received Query that gives back what to send to the querier, as a list of
Send: datagrams over UDP, bytes of the stream over TCP. The builders below
make the handlers the tests need, and reply(), rr() and the *_rdata
functions build any other message byte by byte.
"""

import dataclasses
import heapq
import ipaddress
import itertools
import selectors
import socket
import struct
import threading
import time
from collections import Counter

PORT = 53
A, CNAME, TXT = 1, 5, 16
IN = 1
NXDOMAIN = 3
POINTER = b"\xc0\x0c"  # a compression pointer to the question's name
REPLY_FLAGS = 0x8180  # QR, RD and RA
TC = 0x02  # in byte 2 of the header: truncated


# Messages, byte by byte.

def encode_name(name):
    """name ("echo.test"; "" for the root) as length-led labels and a zero byte."""
    encoded = b""
    for label in filter(None, name.split(".")):
        if len(label) > 63:
            raise ValueError(f"label over 63 bytes: {label}")
        encoded += bytes([len(label)]) + label.encode("latin-1")
    return encoded + b"\0"


def pointer(offset):
    """A compression pointer to the name at offset in the message."""
    return struct.pack(">H", 0xC000 | offset)


def question(name, qtype=A, qclass=IN):
    return encode_name(name) + struct.pack(">HH", qtype, qclass)


def rr(owner, rtype, rclass, ttl, rdata, rdlength=None):
    """A resource record; rdlength, when given, is written instead of RDATA's length."""
    length = len(rdata) if rdlength is None else rdlength
    return owner + struct.pack(">HHIH", rtype, rclass, ttl, length) + rdata


def a_rdata(address):
    return socket.inet_pton(socket.AF_INET, address)


def txt_rdata(strings):
    """Character-strings (str or bytes), each led by its length."""
    data = b""
    for s in strings:
        s = s.encode("latin-1") if isinstance(s, str) else s
        data += bytes([len(s)]) + s
    return data


def reply(query, answers=(), authority=(), additional=(), rcode=0, flags=REPLY_FLAGS):
    """A reply to query, with its ID and question, and the records given."""
    header = struct.pack(">6H", query.id, flags | rcode, 1,
                         len(answers), len(authority), len(additional))
    records = b"".join([*answers, *authority, *additional])
    return header + question(query.qname, query.qtype, query.qclass) + records


def answers_offset(query):
    """Where the first record of reply(query, ...) starts."""
    return 12 + len(question(query.qname, query.qtype, query.qclass))


def parse_query(data):
    """(ID, QNAME, QTYPE, QCLASS) of a message; None for what cannot be read."""
    if len(data) < 2:
        return None, None, None, None
    (query_id,) = struct.unpack_from(">H", data)
    labels, at = [], 12
    while at < len(data) and 0 < data[at] <= 63:
        labels.append(data[at + 1:at + 1 + data[at]].decode("latin-1"))
        at += 1 + data[at]
    if at + 5 > len(data) or data[at] != 0:
        return query_id, None, None, None
    qtype, qclass = struct.unpack_from(">HH", data, at + 1)
    return query_id, ".".join(labels), qtype, qclass


# What the server receives and what it sends.

@dataclasses.dataclass(frozen=True)
class Query:
    """A datagram, or over TCP one message and the two-byte length that
    frames it, which data holds as received; id and the question's fields
    are read from the message."""
    server: str  # the address that received it
    sender: tuple  # (address, port)
    data: bytes
    time: float  # time.monotonic() on arrival, of its last byte over TCP
    send: int  # 1 for the first time these bytes came from sender to server, 2 for a resend...
    id: int | None
    qname: str | None  # as sent, case kept
    qtype: int | None
    qclass: int | None
    tcp: bool = False


@dataclasses.dataclass(frozen=True)
class Send:
    """A datagram for the querier, or bytes for its TCP connection, sent
    delay seconds after the query came.

    source None sends a datagram from the server's own socket; an (address,
    port) pair sends it from a socket bound there, port 0 meaning one port,
    other than the server's, kept for every send from that address. Over
    TCP the bytes go as they are, over the query's connection, which close
    then closes. A datagram with close, or TCP bytes with a source, is an
    error.
    """
    data: bytes
    source: tuple | None = None
    delay: float = 0.0
    close: bool = False


# Handlers.

def silence(query):
    return []


def raw(data):
    """Sends data: bytes with their first two replaced by the query's ID,
    or a function of the query that gives the bytes to send as they are."""
    def handler(query):
        if callable(data):
            return [Send(data(query))]
        return [Send(struct.pack(">H", query.id) + data[2:] if len(data) >= 2 else data)]
    return handler


def answer_a(*addresses, compress=True, ttl=300):
    """A records for the asked name, owned by a pointer to the question or
    by the name written out."""
    def build(query):
        owner = POINTER if compress else encode_name(query.qname)
        return reply(query, [rr(owner, A, IN, ttl, a_rdata(a)) for a in addresses])
    return raw(build)


def answer_txt(*strings, ttl=300):
    """One TXT record for the asked name holding the character-strings."""
    return raw(lambda query: reply(query, [rr(POINTER, TXT, IN, ttl, txt_rdata(strings))]))


def echo_sender():
    """The echo service: a TXT record holding the querier's address as text."""
    return lambda query: answer_txt(query.sender[0])(query)


def answer_cname(target, *addresses):
    """A CNAME from the asked name to target, then A records owned by target.

    target is a name, or the CNAME's RDATA as bytes, which may hold
    compression pointers.
    """
    def build(query):
        rdata = encode_name(target) if isinstance(target, str) else target
        alias = pointer(answers_offset(query) + 12)  # the CNAME's RDATA
        return reply(query, [rr(POINTER, CNAME, IN, 300, rdata),
                             *(rr(alias, A, IN, 300, a_rdata(a)) for a in addresses)])
    return raw(build)


def answer_rcode(rcode):
    """No records, just the rcode: NXDOMAIN, or 0 for NOERROR without answers."""
    return raw(lambda query: reply(query, rcode=rcode))


def sequence(*handlers):
    """All the handlers' datagrams in order, such as spoofs before the genuine reply."""
    return lambda query: [s for handler in handlers for s in handler(query)]


def by_name(table, default=silence):
    """The handler for the asked name, found without regard to case."""
    table = {name.lower(): handler for name, handler in table.items()}
    return lambda query: table.get((query.qname or "").lower(), default)(query)


def on_send(number, handler):
    """handler for the number-th send of a query (1 the first), silence for the others."""
    return lambda query: handler(query) if query.send == number else []


def delayed(seconds, handler):
    return lambda query: [dataclasses.replace(s, delay=s.delay + seconds) for s in handler(query)]


def from_address(address, handler, port=PORT):
    """handler's datagrams sent from another address."""
    return lambda query: [dataclasses.replace(s, source=(address, port)) for s in handler(query)]


def from_other_port(handler):
    """handler's datagrams sent from the server's address, but another port."""
    return lambda query: from_address(query.server, handler, 0)(query)


def wrong_id(handler):
    """handler's datagrams with the ID one above the query's."""
    def handler_with_wrong_id(query):
        other = struct.pack(">H", (query.id + 1) & 0xFFFF)
        return [dataclasses.replace(s, data=other + s.data[2:]) for s in handler(query)]
    return handler_with_wrong_id


def truncated(handler):
    """handler's messages with the TC bit set, as if cut to fit a datagram."""
    def handler_truncated(query):
        return [dataclasses.replace(s, data=s.data[:2] + bytes([s.data[2] | TC]) + s.data[3:])
                for s in handler(query)]
    return handler_truncated


def framed(handler):
    """handler's messages each led by its two-byte length, as over TCP;
    outside the changes that edit a message, such as wrong_id."""
    return lambda query: [dataclasses.replace(s, data=struct.pack(">H", len(s.data)) + s.data)
                          for s in handler(query)]


def in_pieces(handler, size=1, pause=0.005):
    """handler's bytes sent size bytes at a time, pause seconds apart, so
    that over TCP the querier receives them in pieces."""
    def pieces(query):
        sent = []
        for s in handler(query):
            for at in range(0, max(len(s.data), 1), size):
                close = s.close and at + size >= len(s.data)
                sent.append(dataclasses.replace(s, data=s.data[at:at + size], close=close,
                                                delay=s.delay + len(sent) * pause))
        return sent
    return pieces


def hang_up(query):
    """Over TCP: closes the connection."""
    return [Send(b"", close=True)]


def for_question(handler, name=None, qtype=None, qclass=None):
    """handler's reply as if another question had been asked, which it repeats."""
    changes = {"qname": name, "qtype": qtype, "qclass": qclass}
    changes = {field: value for field, value in changes.items() if value is not None}
    return lambda query: handler(dataclasses.replace(query, **changes))


def awkward_a_replies(address="1.2.3.4"):
    """Replies to an A query that each repeat its ID and question and then
    go wrong, or are odd, in one way, by what that is."""
    def one(owner=POINTER, rdata=a_rdata(address), rdlength=None):
        return lambda query: reply(query, [rr(owner, A, IN, 300, rdata, rdlength)])

    def self_pointer(query):  # the answer's owner points at itself
        return one(owner=pointer(answers_offset(query)))(query)

    def cname_loop(query):  # the CNAME's data points at itself
        rdata = pointer(answers_offset(query) + 12)
        return reply(query, [rr(POINTER, CNAME, IN, 300, rdata),
                             rr(rdata, A, IN, 300, a_rdata(address))])

    def long_reply(query, size=300):  # a TXT answer of filler, then the A record at the very end
        filler = size - answers_offset(query) - (2 + 10 + 1) - (2 + 10 + 4)
        return reply(query, [rr(POINTER, TXT, IN, 300, txt_rdata([b"x" * filler])),
                             rr(POINTER, A, IN, 300, a_rdata(address))])

    return {
        "cut inside the fixed fields": raw(lambda query: one()(query)[:-10]),
        "rdlength past the end": raw(one(rdata=a_rdata(address)[:3], rdlength=4)),
        "rdlength 5": raw(one(rdata=a_rdata(address) + b"\0")),
        "rdlength 3": raw(one(rdata=a_rdata(address)[:3])),
        "owner with label type 0x40": raw(one(owner=b"\x40\x0c")),
        "owner with label type 0x80": raw(one(owner=b"\x80\x0c")),
        "owner a pointer loop": raw(self_pointer),
        "cname a pointer loop": raw(cname_loop),
        "300 bytes, the address last": raw(long_reply),
    }


# The server.

class _Connection:
    """An accepted TCP connection and the bytes of the message it is still receiving."""

    def __init__(self, sock, server, peer):
        self.socket, self.server, self.peer = sock, server, peer
        self.received = b""
        self.open = True


class DnsServer:
    """Answers the datagrams that reach each address of script (a mapping
    from loopback address to handler) on port 53, and the messages that
    reach each address of tcp (another such mapping) over TCP on the same
    port, from a background thread. Only the addresses of tcp listen for
    TCP: elsewhere a connection is refused.

    Every query received is logged in queries, every TCP connection
    accepted in connections, as (address, peer). A connection stays open
    until the peer closes it, a Send closes it or the server stops; the
    bytes it brings are taken as messages, each led by its length. Handlers
    may be changed in script and tcp while it serves. udp_socket(address)
    gives the socket that serves address over UDP, for sending from the
    server's own address and port, also from another process. Create it
    after entering the network namespace of the test: its sockets, and
    those its thread makes later, belong to the namespace of the thread
    that creates it. It serves loopback addresses, and those of on_lo,
    which the caller has put on the loopback link of that namespace.
    """

    def __init__(self, script, port=PORT, tcp=None, on_lo=()):
        self.on_lo = frozenset(on_lo)
        self.script = dict(script)
        self.tcp = dict(tcp or {})
        self.queries = []
        self.connections = []
        self.errors = []  # what handlers and sends raised; stop() raises the first
        self._sockets = {}
        self._listeners = {}
        self._open = []  # the accepted connections
        self._extra = {}  # source (address, port) -> socket
        self._pending = []  # heap of (due, order, server address, Send, destination)
        self._order = itertools.count()
        self._seen = Counter()
        self._wake, self._waker = socket.socketpair()
        self._selector = selectors.DefaultSelector()
        try:
            for address in self.script:
                self._sockets[address] = self._bound(address, port)
            for address in self.tcp:
                self._listeners[address] = self._bound(address, port, socket.SOCK_STREAM)
                self._listeners[address].listen(8)
        except BaseException:
            self._close()
            raise
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        """Stops serving, drops the sends still waiting, closes every socket
        and connection, and raises the first error a handler or a send met."""
        if self._thread.is_alive():
            self._waker.send(b"\0")
            self._thread.join()
        self._close()
        if self.errors:
            raise self.errors[0]

    def udp_socket(self, address):
        """The UDP socket bound at address, port 53, from which the server
        answers; open until stop(). Another process may send from it
        through its fileno() (subprocess's pass_fds)."""
        return self._sockets[address]

    def _bound(self, address, port, kind=socket.SOCK_DGRAM):
        if not ipaddress.ip_address(address).is_loopback and address not in self.on_lo:
            raise ValueError(f"not a loopback address: {address}")
        s = socket.socket(socket.AF_INET, kind)
        try:
            if kind == socket.SOCK_STREAM:
                # Connections of an earlier server in TIME_WAIT leave the port free.
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind((address, port))
        except BaseException:
            s.close()
            raise
        return s

    def _close(self):
        connections = [c.socket for c in self._open]
        for s in [*self._sockets.values(), *self._listeners.values(), *connections,
                  *self._extra.values(), self._wake, self._waker]:
            s.close()
        self._selector.close()

    def _serve(self):
        # Each registered socket carries the function that takes what it received.
        self._selector.register(self._wake, selectors.EVENT_READ, None)
        for address, s in self._sockets.items():
            self._selector.register(s, selectors.EVENT_READ,
                                    lambda s=s, address=address: self._receive(s, address))
        for address, s in self._listeners.items():
            self._selector.register(s, selectors.EVENT_READ,
                                    lambda s=s, address=address: self._accept(s, address))
        while True:
            timeout = None
            if self._pending:
                timeout = max(0.0, self._pending[0][0] - time.monotonic())
            for key, _ in self._selector.select(timeout):
                if key.data is None:
                    self._take_what_came()
                    return
                key.data()
            while self._pending and self._pending[0][0] <= time.monotonic():
                _, _, address, send, destination = heapq.heappop(self._pending)
                self._send(address, send, destination)

    def _take_what_came(self):
        # A client that has ended sent its last query before stop() was
        # asked for, which the same wake-up may list after the stop.
        for address, s in self._sockets.items():
            while True:
                try:
                    data, sender = s.recvfrom(65536, socket.MSG_DONTWAIT)
                except BlockingIOError:
                    break
                self._answer(address, sender, data, data, sender)

    def _receive(self, sock, address):
        data, sender = sock.recvfrom(65536)
        self._answer(address, sender, data, data, sender)

    def _accept(self, listener, address):
        sock, peer = listener.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)  # each piece its own segment
        sock.settimeout(1)  # a querier that stops reading cannot hold the thread
        connection = _Connection(sock, address, peer)
        self._open.append(connection)
        self.connections.append((address, peer))
        self._selector.register(sock, selectors.EVENT_READ, lambda: self._read(connection))

    def _read(self, connection):
        try:
            data = connection.socket.recv(65536)
        except ConnectionError:
            data = b""
        if not data:
            self._hang_up(connection)
            return
        connection.received += data
        while len(connection.received) >= 2:
            end = 2 + struct.unpack_from(">H", connection.received)[0]
            if len(connection.received) < end:
                break
            framed, connection.received = connection.received[:end], connection.received[end:]
            self._answer(connection.server, connection.peer, framed, framed[2:], connection)

    def _hang_up(self, connection):
        if connection.open:
            connection.open = False
            self._selector.unregister(connection.socket)
            connection.socket.close()
            self._open.remove(connection)

    def _answer(self, address, sender, data, message, destination):
        """Logs the query and schedules the handler's sends to destination:
        an (address, port) for UDP, or a TCP connection."""
        arrival = time.monotonic()
        tcp = isinstance(destination, _Connection)
        self._seen[tcp, address, sender, data] += 1
        query = Query(address, sender, data, arrival, self._seen[tcp, address, sender, data],
                      *parse_query(message), tcp=tcp)
        self.queries.append(query)
        try:
            sends = (self.tcp if tcp else self.script)[address](query)
        except Exception as error:
            self.errors.append(error)
            return
        for send in sends:
            due = arrival + send.delay
            heapq.heappush(self._pending, (due, next(self._order), address, send, destination))

    def _send(self, address, send, destination):
        try:
            if isinstance(destination, _Connection):
                self._send_over(destination, send)
                return
            if send.close:
                raise ValueError("a datagram has no connection to close")
            if send.source is None:
                sock = self._sockets[address]
            else:
                if send.source not in self._extra:
                    self._extra[send.source] = self._bound(*send.source)
                sock = self._extra[send.source]
            sock.sendto(send.data, destination)
        except Exception as error:
            self.errors.append(error)

    def _send_over(self, connection, send):
        if send.source is not None:
            raise ValueError("TCP bytes go over the query's connection, from no other source")
        if not connection.open:
            return
        try:
            connection.socket.sendall(send.data)
        except ConnectionError:  # the querier has closed its end
            self._hang_up(connection)
            return
        if send.close:
            self._hang_up(connection)
