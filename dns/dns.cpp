#include "dns/dns.h"

namespace {

constexpr uint32_t header_size = 12;
constexpr uint32_t question_area = 256;
constexpr uint32_t longest_name = 250;  // leaves room for the length bytes, QTYPE and QCLASS
constexpr uint32_t longest_label = 63;

// The query: the header, then the question.
constinit uint8_t query[header_size + question_area] = {};
constinit uint16_t query_length = 0;
constinit int32_t socket_descriptor = 0;

// Each datagram is received whole into here and examined before any of it
// reaches the caller; this holds far more than the question it must match.
constinit uint8_t datagram[512] = {};

uint16_t be16(const uint8_t* at) { return uint16_t(at[0] << 8 | at[1]); }

uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c | 0x20) : c; }

// Writes name into the question area as QNAME (each label led by its
// length, a zero byte last), then QTYPE A and QCLASS IN. Gives back the
// question's length, or 0 for a name outside the limits, which is refused
// before anything past the area could be written.
uint32_t encode_question(const char* name) {
    uint32_t text = 0;
    while (text <= longest_name && name[text] != 0) ++text;
    if (text == 0 || text > longest_name) return 0;

    // Byte i of the text goes to byte i + 1 of QNAME: each dot becomes the
    // length byte of the label after it.
    uint8_t* qname = query + header_size;
    uint32_t label = 0;  // where the current label's length byte goes
    for (uint32_t i = 0; i <= text; ++i) {
        if (name[i] == '.' || name[i] == 0) {
            uint32_t length = i - label;
            if (length == 0 || length > longest_label) return 0;
            qname[label] = uint8_t(length);
            label = i + 1;
        } else {
            qname[i + 1] = uint8_t(name[i]);
        }
    }
    // The zero byte that ends QNAME, then QTYPE and QCLASS.
    const uint8_t end[5] = {0, 0, dns::type_a, 0, dns::class_in};
    for (uint32_t i = 0; i < 5; ++i) qname[text + 1 + i] = end[i];
    return text + 2 + 4;
}

// Two unpredictable bytes for the query's ID. When they cannot be had, the
// ID keeps its earlier bytes.
void fresh_id() {
    uint32_t random = sys::open("/dev/random", sys::o_rdonly);
    if (sys::failed(random)) return;
    sys::read(int32_t(random), query, 2);
    sys::close(int32_t(random));
}

// A datagram is the reply only if it comes from the server's address and
// port, carries the query's ID and repeats its question (names compared
// without regard to ASCII case, since resolvers may change it).
bool acceptable(uint32_t length, const sys::sockaddr_in& from, const sys::sockaddr_in& server) {
    if (from.family != sys::af_inet) return false;
    for (uint32_t i = 0; i < 2; ++i) if (from.port[i] != server.port[i]) return false;
    for (uint32_t i = 0; i < 4; ++i) if (from.address[i] != server.address[i]) return false;
    if (length < query_length) return false;
    if (datagram[0] != query[0] || datagram[1] != query[1]) return false;
    if (be16(datagram + 4) != 1) return false;
    for (uint32_t i = header_size; i < query_length; ++i) {
        if (lower(datagram[i]) != lower(query[i])) return false;
    }
    return true;
}

// Sends the query and waits for the reply: the same query goes again each
// second that brings none, and the wait ends three seconds after the first
// send. ppoll writes back the time left, so datagrams that are dropped
// never stretch a second. Gives back the reply's length in datagram, or 0.
uint32_t exchange(const sys::sockaddr_in& server) {
    for (uint32_t send = 0; send < 3; ++send) {
        sys::sendto(socket_descriptor, query, query_length, &server);
        sys::timespec left = {1, 0};
        for (;;) {
            sys::pollfd ready = {socket_descriptor, sys::pollin, 0};
            uint32_t count = sys::ppoll(&ready, 1, &left);
            if (count == 0 || sys::failed(count)) break;
            sys::sockaddr_in from = {};
            uint32_t length = sys::recvfrom(socket_descriptor, datagram, sizeof datagram, &from);
            if (!sys::failed(length) && acceptable(length, from, server)) return length;
        }
    }
    return 0;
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

    uint32_t opened = sys::socket(sys::af_inet, sys::sock_dgram, 0);
    if (sys::failed(opened)) return 0;
    socket_descriptor = int32_t(opened);
    uint32_t length = exchange(*server);
    sys::close(socket_descriptor);

    uint32_t stored = length < size ? length : size;
    for (uint32_t i = 0; i < stored; ++i) reply[i] = datagram[i];
    return stored;
}

const uint8_t* skip_name(const uint8_t* at, const uint8_t* end) {
    while (at < end) {
        uint8_t label = *at;
        if (label == 0) return at + 1;
        if ((label & 0xc0) == 0xc0) return end - at >= 2 ? at + 2 : nullptr;
        if ((label & 0xc0) != 0) return nullptr;  // the reserved label types
        if (end - at < 1 + label) return nullptr;
        at += 1 + label;
    }
    return nullptr;
}

bool read_record(const uint8_t* at, const uint8_t* end, Record* record) {
    at = skip_name(at, end);
    if (at == nullptr || end - at < 10) return false;
    record->type = be16(at);
    record->class_ = be16(at + 2);
    record->length = be16(at + 8);
    record->data = at + 10;
    return end - record->data >= record->length;
}

const uint8_t* get_field(uint16_t index, const uint8_t* reply, uint32_t length) {
    if (length < header_size) return nullptr;
    const uint8_t* end = reply + length;
    uint32_t records = uint32_t(be16(reply + 6)) + be16(reply + 8) + be16(reply + 10);
    if (index >= records) return nullptr;

    const uint8_t* at = reply + header_size;
    for (uint32_t questions = be16(reply + 4); questions > 0; --questions) {
        at = skip_name(at, end);
        if (at == nullptr || end - at < 4) return nullptr;
        at += 4;  // QTYPE and QCLASS
    }
    for (; index > 0; --index) {
        Record record;
        if (!read_record(at, end, &record)) return nullptr;
        at = record.data + record.length;
    }
    return at < end ? at : nullptr;
}

bool find_answer(const uint8_t* reply, uint32_t length, bool (*wanted)(const Record&),
                 Record* answer) {
    const uint8_t* at = get_field(0, reply, length);
    if (at == nullptr) return false;
    for (uint32_t answers = be16(reply + 6); answers > 0; --answers) {
        if (!read_record(at, reply + length, answer)) return false;
        if (wanted(*answer)) return true;
        at = answer->data + answer->length;
    }
    return false;
}

}  // namespace dns
