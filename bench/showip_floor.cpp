// The least that showip's design can do: its three exchanges over UDP, each
// with showip's own calls and flags in its order (the ID read from
// /dev/random, socket, connect, send, wait, receive, close), and its four
// writes and its exit. The queries are built before the program runs, all
// but their IDs; the echo server's address comes from the first reply. The
// two lines are taken from where this benchmark's servers put the answers,
// with no check of the replies: the address in the last four bytes of
// dnsmasq's reply, the echo text from the end of the echo responder's one
// record of fixed fields to the end of its reply. Its time is the floor
// under showip's. Built for i386 and for x86-64, with the settings of
// showip's loopback build.
#include "runtime/kernel.h"
#include "settings.h"

namespace {

// A query for the address of a name of size bytes with its zero: the
// header (ID, flags 0x0100, QDCOUNT 1), QNAME, QTYPE A and QCLASS IN.
template <uint32_t size>
struct Query {
    uint8_t bytes[12 + size + 1 + 4];
};

template <uint32_t size>
constexpr Query<size> query_for(const char (&name)[size]) {
    Query<size> query = {};
    query.bytes[2] = 0x01;
    query.bytes[5] = 1;
    // Byte i of the name goes to byte 13 + i; each dot, and the zero,
    // becomes the length of the label before it.
    uint32_t label = 12;
    for (uint32_t i = 0; i < size; ++i) {
        if (name[i] == '.' || name[i] == 0) {
            query.bytes[label] = uint8_t(12 + i - label);
            label = 13 + i;
        } else {
            query.bytes[13 + i] = uint8_t(name[i]);
        }
    }
    query.bytes[12 + size + 2] = 1;
    query.bytes[12 + size + 4] = 1;
    return query;
}

constinit auto echo_domain_query = query_for(settings::showip_echo_domain);
constinit auto ip_query = query_for("ip");
constinit auto demo_host_query = query_for(settings::showip_demo_host);

constinit const sys::sockaddr_in resolver = {
    sys::af_inet,
    {0, 53},
    {settings::showip_resolver[0], settings::showip_resolver[1], settings::showip_resolver[2],
     settings::showip_resolver[3]},
    {},
};
constinit sys::sockaddr_in echo_server = {sys::af_inet, {0, 53}, {}, {}};

// The echo responder's answer: a pointer to the question's name, TYPE,
// CLASS, TTL, RDLENGTH and the length byte of its one character-string.
constexpr uint32_t text_record_fields = 2 + 2 + 2 + 4 + 2 + 1;
// dnsmasq's answer from a host record: the same fields and the address.
constexpr uint32_t address_answer = 2 + 2 + 2 + 4 + 2 + 4;

// As much as showip receives of a datagram.
constinit uint8_t datagram[512] = {};
constinit char text[16] = {};
constinit const char newline[1] = {'\n'};

// Gives the reply's length in datagram; 0 when none came.
template <uint32_t size>
uint32_t exchange(Query<size>& query, const sys::sockaddr_in& server) {
    uintptr_t random = sys::open("/dev/random", sys::o_rdonly);
    sys::read(int32_t(random), query.bytes, 2);
    sys::close(int32_t(random));
    int32_t descriptor = int32_t(sys::socket(sys::af_inet, sys::sock_dgram, 0));
    sys::connect(descriptor, &server);
    sys::sendto(descriptor, query.bytes, sizeof query.bytes, nullptr);
    sys::timespec left = {1, 0};
    sys::ppoll(descriptor, sys::pollin, &left);
    sys::sockaddr_in from;
    uintptr_t length = sys::recvfrom(descriptor, datagram, sizeof datagram, &from);
    sys::close(descriptor);
    return sys::failed(length) ? 0 : uint32_t(length);
}

// The reply's last four bytes, or none when it is shorter than an answer.
const uint8_t* address(uint32_t length) {
    return length < 12 + address_answer ? nullptr : datagram + length - 4;
}

uint32_t dotted_quad(const uint8_t* address) {
    if (address == nullptr) return 0;
    char* at = text;
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t value = address[i];
        if (i > 0) *at++ = '.';
        if (value >= 100) *at++ = char('0' + value / 100);
        if (value >= 10) *at++ = char('0' + value / 10 % 10);
        *at++ = char('0' + value % 10);
    }
    return uint32_t(at - text);
}

}  // namespace

extern "C" [[noreturn]] void _start() {
    const uint8_t* echo_address = address(exchange(echo_domain_query, resolver));
    for (uint32_t i = 0; echo_address != nullptr && i < 4; ++i) {
        echo_server.address[i] = echo_address[i];
    }
    uint32_t length = exchange(ip_query, echo_server);
    uint32_t start = sizeof ip_query.bytes + text_record_fields;
    sys::write(1, datagram + start, length > start ? length - start : 0);
    sys::write(1, newline, 1);
    sys::write(1, text, dotted_quad(address(exchange(demo_host_query, resolver))));
    sys::write(1, newline, 1);
    sys::exit(0);
}
