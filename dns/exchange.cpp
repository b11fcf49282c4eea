#include "dns/dns.h"

namespace {

using dns::be16;
using dns::header_size;

constexpr uint32_t question_area = 256;
constexpr uint32_t longest_name = 250;  // leaves room for the length bytes, QTYPE and QCLASS
constexpr uint32_t longest_label = 63;
constexpr int32_t second = 1000000000;  // in nanoseconds

enum : uint8_t {
    flag_qr = 0x80,  // in byte 2 of the header: a response
    flag_tc = 0x02,  // in byte 2 of the header: truncated
};

// The query, led by the two-byte length that frames it over TCP; over UDP
// it goes without it.
constinit uint8_t framed_query[2 + header_size + question_area] = {};
constexpr uint8_t* query = framed_query + 2;
constinit uint16_t query_length = 0;
constinit int32_t socket_descriptor = 0;

// Each datagram is received whole into here and examined before any of it
// reaches the caller.
constinit uint8_t datagram[dns::largest_datagram] = {};
// A reply over TCP, led by its length: whole, however long that declares it.
constinit uint8_t stream[2 + dns::largest_reply] = {};

uint32_t smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c | 0x20) : c; }

// Writes name into the question area as QNAME (each label led by its
// length, a zero byte last), then QTYPE A and QCLASS IN. Gives back the
// question's length, or 0 for a name outside the limits, which is refused
// before anything past the area could be written.
uint32_t encode_question(const char* name) {
    // Byte i of the text goes to byte i + 1 of QNAME: each dot becomes the
    // length byte of the label after it.
    uint8_t* qname = query + header_size;
    uint32_t label = 0;  // where the current label's length byte goes
    uint32_t i = 0;
    for (;; ++i) {
        if (i > longest_name) return 0;
        if (name[i] == '.' || name[i] == 0) {
            uint32_t length = i - label;
            if (length == 0 || length > longest_label) return 0;
            qname[label] = uint8_t(length);
            if (name[i] == 0) break;
            label = i + 1;
        } else {
            qname[i + 1] = uint8_t(name[i]);
        }
    }
    // The zero byte that ends QNAME, then QTYPE and QCLASS, each byte
    // written itself: a copy from an array becomes a call of memcpy on
    // 32-bit ARM without unaligned access.
    uint8_t* tail = qname + i + 1;
    tail[0] = 0;
    tail[1] = 0;
    tail[2] = dns::type_a;
    tail[3] = 0;
    tail[4] = dns::class_in;
    return i + 2 + 4;
}

// Two unpredictable bytes for the query's ID. Where /dev/random gives none
// (a chroot, a container), the kernel gives them directly; when neither
// can, the ID keeps its earlier bytes.
void fresh_id() {
    uintptr_t got = 0;
    uintptr_t random = sys::open("/dev/random", sys::o_rdonly);
    if (!sys::failed(random)) {
        got = sys::read(int32_t(random), query, 2);
        sys::close(int32_t(random));
    }
    if (got != 2) sys::getrandom(query, 2);
}

// Sends bytes whole to the socket's peer.
[[gnu::noinline]] bool transmit(int32_t fd, const uint8_t* bytes, uint32_t length) {
    return sys::sendto(fd, bytes, length, nullptr) == length;
}

// Waits until fd has one of events, or an error, for no longer than left,
// which is given back with the time that is still left.
bool ready(int32_t fd, int16_t events, sys::timespec& left) {
    return sys::ppoll(fd, events, &left) == 1;
}

// The time from one point on the monotonic clock to a later one, in
// nanoseconds: less than two seconds here. to may count more than a
// second in its nanoseconds.
int32_t between(const sys::timespec& from, const sys::timespec& to) {
    uint32_t seconds = uint32_t(to.tv_sec - from.tv_sec);
    return int32_t(seconds * second + uint32_t(to.tv_nsec - from.tv_nsec));
}

// A message answers the query only if it is a response, carries the
// query's ID and repeats its question (names compared without regard to
// ASCII case, since resolvers may change it).
bool answers_query(const uint8_t* message, uint32_t length) {
    if (length < query_length || (message[2] & flag_qr) == 0) return false;
    if (message[0] != query[0] || message[1] != query[1]) return false;
    if (be16(message + 4) != 1) return false;
    for (uint32_t i = header_size; i < query_length; ++i) {
        if (lower(message[i]) != lower(query[i])) return false;
    }
    return true;
}

// A datagram is the reply only if it also comes from the server's address
// and port. The connected socket already drops any other before it is
// received, but for a server of 0.0.0.0, which the kernel takes for
// 127.0.0.1: that socket takes replies from 127.0.0.1, and only the
// comparison drops them. It keeps the rule where the datagram enters.
bool acceptable(uint32_t length, const sys::sockaddr_in& from, const sys::sockaddr_in& server) {
    // The family, the port and the address: the first eight bytes of each.
    const uint8_t* sender = reinterpret_cast<const uint8_t*>(&from);
    const uint8_t* asked = reinterpret_cast<const uint8_t*>(&server);
    for (uint32_t i = 0; i < 8; ++i) if (sender[i] != asked[i]) return false;
    return answers_query(datagram, length);
}

// Sends the query over UDP, on the socket connected to the server, and
// waits for the reply: the same query goes again one and two seconds after
// the first send, and the wait ends after three. ppoll charges the time
// spent inside it; the time that receiving and checking dropped datagrams
// takes is charged on the monotonic clock, read only once one has been
// dropped. Gives back the reply's length in datagram, or 0; with a reply,
// left holds what is left of the three seconds.
//
// To a connected socket the kernel reports the ICMP errors that say the
// query cannot be delivered (port or protocol unreachable, administratively
// prohibited) as a failure of the next send or receive, and none of those
// that may pass (net or host unreachable): a failure ends the exchange at
// once, as a refused send does.
uint32_t exchange(const sys::sockaddr_in& server, sys::timespec& left) {
    bool timed = false;
    sys::timespec end = {};  // of the current second, once timed
    for (uint32_t send = 0; send < 3; ++send) {
        if (!transmit(socket_descriptor, query, query_length)) return 0;
        left = {1, 0};
        ++end.tv_sec;
        for (;;) {
            // ppoll gives back 1 when the socket is ready, 0 when the time
            // ran out, and a failure when the wait itself failed, which
            // would fail again at once, not a second later.
            uintptr_t waited = sys::ppoll(socket_descriptor, sys::pollin, &left);
            if (waited == 0) break;
            if (sys::failed(waited)) return 0;
            sys::sockaddr_in from;
            uintptr_t length = sys::recvfrom(socket_descriptor, datagram, sizeof datagram, &from);
            if (sys::failed(length)) {
                // Nothing after all: the datagram was dropped for its checksum.
                if (length != sys::would_wait) return 0;
            } else if (acceptable(uint32_t(length), from, server)) {
                left.tv_sec += 2 - send;
                return length;
            }
            sys::timespec now;
            sys::clock_gettime(sys::clock_monotonic, &now);
            if (!timed) {
                // This second ends when the time that ppoll gave back runs out.
                end = {now.tv_sec + left.tv_sec, now.tv_nsec + left.tv_nsec};
                timed = true;
            }
            int32_t rest = between(now, end);
            if (rest <= 0) break;
            left = {0, rest};
        }
    }
    return 0;
}

// The reply over TCP on fd, which is connecting to the server: the query
// goes framed by its length, then the reply's length comes and the whole
// reply that it declares. Every wait takes from left. Gives back the
// reply's length at stream + 2, or 0.
uint32_t reply_over(int32_t fd, sys::timespec& left) {
    framed_query[0] = uint8_t(query_length >> 8);
    framed_query[1] = uint8_t(query_length);
    // A connection that fails shows when the query is sent.
    if (!ready(fd, sys::pollout, left) || !transmit(fd, framed_query, 2 + query_length)) {
        return 0;
    }
    // While fewer than two bytes have come, what the length bytes hold
    // cannot end this; stream has room for the longest reply they declare.
    for (uint32_t have = 0; have < 2u + be16(stream);) {
        if (!ready(fd, sys::pollin, left)) return 0;
        uintptr_t got = sys::recvfrom(fd, stream + have, sizeof stream - have, nullptr);
        if (sys::failed(got) || got == 0) return 0;
        have += got;
    }
    uint32_t length = be16(stream);
    return answers_query(stream + 2, length) ? length : 0;
}

// Asks the server the same query over TCP, on a fresh socket, for no
// longer than left. Gives back the reply's length at stream + 2, or 0.
uint32_t exchange_over_tcp(const sys::sockaddr_in& server, sys::timespec& left) {
    uintptr_t opened = sys::socket(sys::af_inet, sys::sock_stream | sys::sock_nonblock, 0);
    if (sys::failed(opened)) return 0;
    sys::connect(int32_t(opened), &server);
    uint32_t length = reply_over(int32_t(opened), left);
    sys::close(int32_t(opened));
    return length;
}

}  // namespace

namespace dns {

uint32_t send(const char* name, const sys::sockaddr_in* server, uint8_t* reply, uint32_t size) {
    uint32_t question = encode_question(name);
    if (question == 0) return 0;
    query_length = uint16_t(header_size + question);
    // Flags 0x0100 (a standard query with recursion desired) and QDCOUNT 1;
    // the other counts stay zero. Set here, so that the buffer takes no room
    // in the program file.
    query[2] = 0x01;
    query[5] = 1;
    fresh_id();

    uintptr_t opened = sys::socket(sys::af_inet, sys::sock_dgram, 0);
    if (sys::failed(opened)) return 0;
    socket_descriptor = int32_t(opened);
    // A connection that fails (no route) shows when the query is sent.
    sys::connect(socket_descriptor, server);
    sys::timespec left;
    uint32_t length = exchange(*server, left);
    sys::close(socket_descriptor);

    // A truncated reply is asked for again over TCP; when that fails, the
    // truncated reply stands, with whatever answers it holds.
    const uint8_t* message = datagram;
    if (length != 0 && (datagram[2] & flag_tc) != 0) {
        uint32_t whole = exchange_over_tcp(*server, left);
        if (whole != 0) {
            message = stream + 2;
            length = whole;
        }
    }
    uint32_t stored = smaller(length, size);
    for (uint32_t i = 0; i < stored; ++i) reply[i] = message[i];
    return stored;
}

}  // namespace dns
