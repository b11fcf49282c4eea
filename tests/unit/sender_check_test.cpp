// What is private to the exchange: the check that a datagram comes from
// the server asked, and the room for the longest query. Its source is
// part of this program, as of no other.
#include "dns/exchange.cpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(SenderCheck, OnlyTheServersFamilyPortAndAddressPass) {
    // The reply to a query for "ip", received whole, so that the sender
    // alone decides.
    std::memset(query, 0, header_size);
    query[0] = 0x5e;
    query[1] = 0x17;
    query[2] = 0x01;
    query[5] = 1;
    query_length = uint16_t(header_size + encode_question("ip"));
    std::memcpy(datagram, query, query_length);
    datagram[2] |= 0x80;

    // Port 5353 at 127.0.0.1.
    const sys::sockaddr_in server = {sys::af_inet, {0x14, 0xe9}, {127, 0, 0, 1}, {}};
    const auto changed = [&](auto change) {
        sys::sockaddr_in from = server;
        change(from);
        return from;
    };
    const struct {
        const char* what;
        sys::sockaddr_in from;
        bool taken;
    } cases[] = {
        {"the server", server, true},
        // Past the address, the kernel's zero bytes are not the sender's.
        {"bytes after the address", changed([](auto& f) { f.zero[0] = 1; }), true},
        {"family 0", changed([](auto& f) { f.family = 0; }), false},
        {"family 10, IPv6", changed([](auto& f) { f.family = 10; }), false},
        {"family 2 in the other byte order", changed([](auto& f) { f.family = 0x0200; }), false},
        {"port 53", changed([](auto& f) { f.port[1] = 53; }), false},
        {"port 5354", changed([](auto& f) { f.port[1] = 0xea; }), false},
        {"port 5353 in the other byte order",
         changed([](auto& f) { f.port[0] = 0xe9; f.port[1] = 0x14; }), false},
        {"port 5353 + 256", changed([](auto& f) { f.port[0] = 0x15; }), false},
        {"128.0.0.1", changed([](auto& f) { f.address[0] = 128; }), false},
        {"127.1.0.1", changed([](auto& f) { f.address[1] = 1; }), false},
        {"127.0.1.1", changed([](auto& f) { f.address[2] = 1; }), false},
        {"127.0.0.2", changed([](auto& f) { f.address[3] = 2; }), false},
        {"1.0.0.127, the address in the other byte order",
         changed([](auto& f) { f.address[0] = 1; f.address[3] = 127; }), false},
        {"0.0.0.0", changed([](auto& f) { std::memset(f.address, 0, 4); }), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(acceptable(query_length, c.from, server), c.taken) << c.what;
    }
    // From the server, the datagram must still be the reply.
    EXPECT_FALSE(acceptable(query_length - 1, server, server)) << "the question cut";
}

// A name of 250 bytes, the longest asked for, fills the question area to
// its last byte, and the query with its two length bytes the buffer that
// holds them. In a shorter one the longest names would be written into
// whatever lies beyond it, which no output need show.
TEST(QuestionArea, TheLongestNameFillsItToItsLastByte) {
    const std::string name = std::string(63, 'x') + "." + std::string(63, 'x') + "." +
                             std::string(63, 'x') + "." + std::string(58, 'x');
    ASSERT_EQ(name.size(), 250u);
    const uint32_t question = encode_question(name.c_str());
    EXPECT_EQ(question, 256u);
    EXPECT_EQ(query + header_size + question, framed_query + sizeof framed_query);
}

}  // namespace
