// Fuzzes the check that a received message is the reply to the query that
// was sent, against the rule: it is a response (QR set), carries the
// query's ID, one question, and repeats the question asked, the name's
// letters compared without regard to ASCII case. A datagram must also come
// from the server's address and port; a message over TCP comes on the
// connection to the server, so its sender is not looked at.
#include <sanitizer/asan_interface.h>

#include <cstring>

// The check is private to the module.
#include "dns/exchange.cpp"
#include "fuzz_input.h"
#include "question_model.h"

namespace {

uint8_t fold(uint8_t c) { return 'a' <= c && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

// Whether got repeats the question asked, label by label: length bytes,
// the end of the name, QTYPE and QCLASS exactly, the name's bytes folded.
bool same_question(const std::vector<uint8_t>& asked, const uint8_t* got) {
    size_t at = 0;
    while (asked[at] != 0) {
        if (got[at] != asked[at]) return false;
        for (size_t i = at + 1; i <= at + asked[at]; ++i) {
            if (fold(got[i]) != fold(asked[i])) return false;
        }
        at += 1 + asked[at];
    }
    return std::memcmp(got + at, asked.data() + at, asked.size() - at) == 0;
}

bool model_answers(const uint8_t* message, uint32_t length, const uint8_t id[2],
                   const std::vector<uint8_t>& asked) {
    return length >= header_size + asked.size() && (message[2] & 0x80) != 0 &&
           std::memcmp(message, id, 2) == 0 && message[4] == 0 && message[5] == 1 &&
           same_question(asked, message + header_size);
}

bool model_from_server(const sys::sockaddr_in& from, const sys::sockaddr_in& server) {
    return from.family == sys::af_inet && std::memcmp(from.port, server.port, 2) == 0 &&
           std::memcmp(from.address, server.address, 4) == 0;
}

}  // namespace

// The input: the server's port and address; what the sender's family, port
// and address differ by from the server's (XOR); the query's ID; the name
// asked, up to a zero byte; then the message, XORed over the query's length
// with the query made a response (QR set), so that small inputs come near
// the reply. Every message is checked both as a datagram and as the
// message of a TCP reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    sys::sockaddr_in server = {sys::af_inet, {}, {}, {}};
    for (uint8_t& b : server.port) b = input.byte();
    for (uint8_t& b : server.address) b = input.byte();
    sys::sockaddr_in from = server;
    for (int shift : {0, 8}) from.family ^= uint16_t(input.byte() << shift);
    for (uint8_t& b : from.port) b ^= input.byte();
    for (uint8_t& b : from.address) b ^= input.byte();
    const uint8_t id[2] = {input.byte(), input.byte()};
    const std::string name = input.text(300);
    const auto asked = model_question(name);
    if (!asked) return 0;

    // The query as dns::send makes it.
    std::memset(query, 0, header_size);
    query[0] = id[0];
    query[1] = id[1];
    query[2] = 0x01;
    query[5] = 1;
    expect(encode_question(name.c_str()) == asked->size(), "the question's length");
    query_length = uint16_t(header_size + asked->size());

    // recvfrom delivers at most the buffer's size of a longer datagram; of
    // a message over TCP the check reads no further than the question,
    // which that size holds too.
    const uint32_t length = uint32_t(std::min(input.left(), sizeof datagram));
    uint8_t response[sizeof datagram] = {};
    std::memcpy(response, query, query_length);
    response[2] |= 0x80;
    for (uint32_t i = 0; i < length; ++i) datagram[i] = uint8_t(input.rest()[i] ^ response[i]);
    const bool answers = model_answers(datagram, length, id, *asked);

    // The bytes not received are out of bounds for the check.
    ASAN_POISON_MEMORY_REGION(datagram + length, sizeof datagram - length);
    const bool accepted = acceptable(length, from, server);
    ASAN_UNPOISON_MEMORY_REGION(datagram + length, sizeof datagram - length);
    expect(accepted == (model_from_server(from, server) && answers),
           accepted ? "a datagram that is not the reply is accepted"
                    : "the reply is not accepted as a datagram");

    // Over TCP the message follows its two-byte length, which the check
    // does not read either.
    uint8_t* message = stream + 2;
    std::memcpy(message, datagram, length);
    ASAN_POISON_MEMORY_REGION(stream, 2);
    ASAN_POISON_MEMORY_REGION(message + length, sizeof stream - 2 - length);
    const bool accepted_over_tcp = answers_query(message, length);
    ASAN_UNPOISON_MEMORY_REGION(stream, sizeof stream);
    expect(accepted_over_tcp == answers,
           accepted_over_tcp ? "a message over TCP that is not the reply is accepted"
                             : "the reply is not accepted over TCP");
    return 0;
}
