#include "dns_peer.h"
#include "capture.h"
#include "guarded_page.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr uint8_t untouched = 0xaa;

// What every query carries after its ID: flags 01 00, QDCOUNT 1, the other
// counts zero.
const Bytes query_header = {0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes type_a_class_in = {0x00, 0x01, 0x00, 0x01};

// A reply that repeats the query's question and answers nothing: all that
// dns::send needs to take it.
Bytes echo_of(const Bytes& query) {
    Bytes reply = query;
    reply[2] |= 0x80;
    return reply;
}

std::string labels(std::initializer_list<std::size_t> sizes) {
    std::string name;
    for (std::size_t size : sizes) name += (name.empty() ? "" : ".") + std::string(size, 'x');
    return name;
}

// A name of exactly 250 bytes of text, the most that is asked for.
const std::string longest_name = labels({63, 63, 63, 58});

// dns::send on a thread of its own, so that the test thread can play the
// server.
std::future<uint32_t> send_async(const std::string& name, const sys::sockaddr_in& server,
                                 Bytes& reply, uint32_t size) {
    return std::async(std::launch::async, [name, server, &reply, size] {
        return dns::send(name.c_str(), &server, reply.data(), size);
    });
}

// The queries that reach server until the exchange ends, doing meanwhile
// between looks. Gives up long after the three seconds an exchange takes,
// so that one which never ends still lets the test end.
std::vector<Datagram> queries_until_done(
    std::future<uint32_t>& result, UdpSocket& server,
    const std::function<void()>& meanwhile = [] {}) {
    std::vector<Datagram> queries;
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (result.wait_for(1ms) != std::future_status::ready &&
           std::chrono::steady_clock::now() < give_up) {
        meanwhile();
        while (std::optional<Datagram> query = server.receive(0ms)) queries.push_back(*query);
    }
    while (std::optional<Datagram> query = server.receive(0ms)) queries.push_back(*query);
    return queries;
}

Bytes port_of(const Datagram& datagram) {
    return Bytes(datagram.from.port, datagram.from.port + 2);
}

class Send : public testing::Test {
protected:
    // The reply buffer holds only untouched bytes; those past what a call
    // stored must stay so.
    static void expect_stored(const Bytes& buffer, uint32_t result, const Bytes& stored) {
        ASSERT_EQ(result, stored.size());
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + result), stored);
        EXPECT_EQ(Bytes(buffer.begin() + result, buffer.end()),
                  Bytes(buffer.size() - result, untouched));
    }

    FreshNetwork network_;
    // Not on port 53, so a reply from there comes from the wrong port.
    const sys::sockaddr_in address_ = loopback_address(1, 5353);
    UdpSocket server_{address_};
    Bytes buffer_ = Bytes(600, untouched);
};

TEST_F(Send, QueryIsBuiltInPlace) {
    struct Case {
        std::string name;
        Bytes qname;
        std::size_t length;  // of the whole query
    };
    const Case cases[] = {
        {"ip", {0x02, 'i', 'p', 0x00}, 20},
        {"ab.cde", {0x02, 'a', 'b', 0x03, 'c', 'd', 'e', 0x00}, 24},
        {"x", {0x01, 'x', 0x00}, 19},
        {labels({63, 1}), Bytes{0x3f} + text(std::string(63, 'x')) + Bytes{0x01, 'x', 0x00}, 83},
        {longest_name, wire_name(longest_name), 268},
    };
    const int free_descriptor = lowest_free_descriptor();
    std::set<uint16_t> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::future<uint32_t> result = send_async(c.name, address_, buffer_, 600);
        Datagram query = server_.next();
        EXPECT_EQ(query.bytes.size(), c.length);
        EXPECT_EQ(Bytes(query.bytes.begin() + 2, query.bytes.end()),
                  query_header + c.qname + type_a_class_in);
        ids.insert(query.bytes[0] << 8 | query.bytes[1]);
        server_.send(echo_of(query.bytes), query.from);
        EXPECT_EQ(result.get(), query.bytes.size());
    }
    EXPECT_GT(ids.size(), 1u) << "every query had the same ID";
    EXPECT_EQ(lowest_free_descriptor(), free_descriptor) << "a socket was left open";
}

TEST_F(Send, BothBytesOfTheIDVaryFromQueryToQuery) {
    // 32 queries: that either byte is the same in all of them by chance has
    // a chance of 2 in 256^31 (about 1 in 10^74), where a byte that never
    // changes (always 0, or kept from an earlier ID) fails every time.
    std::set<uint8_t> first, second;
    for (int i = 0; i < 32; ++i) {
        std::future<uint32_t> result = send_async("ip", address_, buffer_, 600);
        Datagram query = server_.next();
        first.insert(query.bytes[0]);
        second.insert(query.bytes[1]);
        server_.send(echo_of(query.bytes), query.from);
        ASSERT_EQ(result.get(), query.bytes.size());
    }
    EXPECT_GT(first.size(), 1u) << "the ID's first byte never changed";
    EXPECT_GT(second.size(), 1u) << "the ID's second byte never changed";
}

TEST_F(Send, SecondQueryFollowsItsOwnNameAlone) {
    std::future<uint32_t> first = send_async(longest_name, address_, buffer_, 600);
    Datagram long_query = server_.next();
    server_.send(echo_of(long_query.bytes), long_query.from);
    ASSERT_EQ(first.get(), 268u);

    std::future<uint32_t> second = send_async("ip", address_, buffer_, 600);
    Datagram query = server_.next();
    EXPECT_EQ(Bytes(query.bytes.begin() + 2, query.bytes.end()),
              query_header + wire_name("ip") + type_a_class_in);
    // Only a reply under the second query's own ID is taken.
    server_.send(under_id_of(long_query.bytes, echo_of(query.bytes)), query.from);
    Bytes reply = echo_of(query.bytes) + Bytes{0x01};
    server_.send(reply, query.from);
    EXPECT_EQ(second.get(), 21u);
    EXPECT_EQ(Bytes(buffer_.begin(), buffer_.begin() + 21), reply);
}

TEST_F(Send, NamesOutsideTheLimitsAreRefusedUnsent) {
    const std::string refused[] = {
        "",
        ".",
        ".ip",
        "ip.",
        "a..b",
        std::string(64, 'x'),
        labels({1, 64, 1}),
        labels({63, 63, 63, 59}),  // 251 bytes of text
        longest_name + "x",
    };
    for (const std::string& name : refused) {
        EXPECT_EQ(dns::send(name.c_str(), &address_, buffer_.data(), 600), 0u)
            << name.size() << " bytes: " << name;
    }
    EXPECT_EQ(buffer_, Bytes(600, untouched));
    std::optional<Datagram> sent = server_.receive(300ms);
    EXPECT_FALSE(sent) << "a refused name was sent: " << testing::PrintToString(sent->bytes);
}

// A truncated reply is asked for again over TCP: the same query on a
// socket of its own, led by its length in two bytes (the high one from 256
// bytes on, the low one's top bit from 128), and the socket closed after.
TEST_F(Send, TruncatedReplyIsAskedForAgainOverTcpFramedByItsLength) {
    TcpListener listener(address_);
    const struct {
        std::string name;
        std::size_t length;  // of the query
    } cases[] = {
        {"ip", 20},
        {labels({63, 45}), 127},
        {labels({63, 46}), 128},
        {labels({63, 63, 63, 45}), 255},
        {labels({63, 63, 63, 46}), 256},
        {longest_name, 268},
    };
    const int free_descriptor = lowest_free_descriptor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        buffer_.assign(600, untouched);
        std::future<uint32_t> result = send_async(c.name, address_, buffer_, 600);
        Datagram query = server_.next();
        ASSERT_EQ(query.bytes.size(), c.length);
        Bytes truncated = echo_of(query.bytes);
        truncated[2] |= 0x02;
        server_.send(truncated, query.from);
        std::unique_ptr<TcpConnection> connection = listener.next();
        EXPECT_EQ(connection->framed_query(), be16(uint16_t(c.length)) + query.bytes);
        Bytes whole = echo_of(query.bytes) + Bytes{0x01, 0x02};
        connection->send(be16(uint16_t(whole.size())) + whole);
        expect_stored(buffer_, result.get(), whole);
        EXPECT_TRUE(connection->closed_by_querier(1s)) << "the connection was left open";
    }
    EXPECT_EQ(lowest_free_descriptor(), free_descriptor) << "a socket was left open";
}

// How a datagram that reaches the caller before the genuine reply is made.
enum class Sender { server, other_port, other_address };

TEST_F(Send, OnlyTheServersReplyToThisQueryIsTaken) {
    struct Case {
        const char* what;
        std::string name;                    // the name asked for
        std::function<void(Bytes&)> change;  // makes the first datagram from the genuine reply
        Sender sender;
        bool taken;
    };
    const auto qname_byte = [](std::size_t i, uint8_t value) {
        return [=](Bytes& b) { b.at(12 + i) = value; };
    };
    const Case cases[] = {
        {"another ID", "ip", [](Bytes& b) { b[1] ^= 1; }, Sender::server, false},
        {"the other ID byte", "ip", [](Bytes& b) { b[0] ^= 0x80; }, Sender::server, false},
        {"another name", "ip", qname_byte(2, 'q'), Sender::server, false},
        {"another label length", "ip", qname_byte(0, 3), Sender::server, false},
        {"QTYPE AAAA", "ip", qname_byte(5, 28), Sender::server, false},
        {"QCLASS CH", "ip", qname_byte(7, 3), Sender::server, false},
        {"QDCOUNT 0", "ip", [](Bytes& b) { b[5] = 0; }, Sender::server, false},
        {"a query, QR clear", "ip", [](Bytes& b) { b[2] &= 0x7f; }, Sender::server, false},
        // Of the flags, only QR is looked at here.
        {"AA and RCODE 2", "ip", [](Bytes& b) { b[2] |= 0x04; b[3] |= 0x02; }, Sender::server,
         true},
        {"QDCOUNT 2", "ip", [](Bytes& b) { b[5] = 2; }, Sender::server, false},
        {"cut inside the question", "ip", [](Bytes& b) { b.resize(19); }, Sender::server, false},
        {"only a header", "ip", [](Bytes& b) { b.resize(12); }, Sender::server, false},
        // The connected socket drops these before they are received.
        {"from port 53", "ip", [](Bytes&) {}, Sender::other_port, false},
        {"from 127.0.0.9", "ip", [](Bytes&) {}, Sender::other_address, false},
        // Letters match in either case; other bytes 0x20 apart do not.
        {"the name in capitals", "ip.test", qname_byte(1, 'I'), Sender::server, true},
        {"the name in lower case", "Ip.Test", qname_byte(4, 't'), Sender::server, true},
        {"A against a", "a.z", qname_byte(1, 'A'), Sender::server, true},
        {"Z against z", "a.z", qname_byte(3, 'Z'), Sender::server, true},
        {"[ against {", "a[b", qname_byte(2, '{'), Sender::server, false},
        {"@ against `", "a@b", qname_byte(2, '`'), Sender::server, false},
    };
    UdpSocket other_port(loopback_address(1, 53));
    UdpSocket other_address(loopback_address(9, 5353));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buffer_.assign(600, untouched);
        std::future<uint32_t> result = send_async(c.name, address_, buffer_, 600);
        Datagram query = server_.next();
        // The two differ in their answers, so the buffer tells which was taken.
        Bytes genuine = echo_of(query.bytes) + Bytes{0x00, 0x00};
        Bytes first = echo_of(query.bytes) + Bytes{0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
        c.change(first);
        UdpSocket& sender = c.sender == Sender::server       ? server_
                            : c.sender == Sender::other_port ? other_port
                                                             : other_address;
        sender.send(first, query.from);
        // The genuine reply goes only when it is needed, so that it cannot
        // overtake a first datagram that is to be taken.
        if (!c.taken) server_.send(genuine, query.from);
        expect_stored(buffer_, result.get(), c.taken ? first : genuine);
    }
}

TEST_F(Send, StoresTheReplyCutToSize) {
    std::future<uint32_t> result = send_async("ip", address_, buffer_, 200);
    Datagram query = server_.next();
    Bytes reply = echo_of(query.bytes) + Bytes(280, 0x5a);
    ASSERT_EQ(reply.size(), 300u);
    server_.send(reply, query.from);
    expect_stored(buffer_, result.get(), Bytes(reply.begin(), reply.begin() + 200));
}

TEST_F(Send, ShorterReplyLeavesTheRestOfTheBuffer) {
    Bytes earlier;
    for (std::size_t length : {120, 50}) {
        std::future<uint32_t> result = send_async("ip", address_, buffer_, 600);
        Datagram query = server_.next();
        Bytes reply = echo_of(query.bytes) + Bytes(length - 20, uint8_t(length));
        server_.send(reply, query.from);
        ASSERT_EQ(result.get(), length);
        earlier.resize(std::max(earlier.size(), reply.size()));
        std::copy(reply.begin(), reply.end(), earlier.begin());
    }
    expect_stored(buffer_, 120, earlier);
}

TEST_F(Send, RefusalEndsTheExchangeAtOnce) {
    const struct {
        const char* what;
        sys::sockaddr_in server;
    } cases[] = {
        // Loopback's broadcast address, which a socket may not send to
        // unless it asks to.
        {"the kernel refuses the send", {sys::af_inet, {0, 53}, {127, 255, 255, 255}, {}}},
        // The kernel answers for the network: ICMP port unreachable.
        {"nothing listens", loopback_address(1, 5354)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(dns::send("ip", &c.server, buffer_.data(), 600), 0u);
        // A bound against waiting, far below the three seconds of a lost query.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_EQ(buffer_, Bytes(600, untouched));
    }
}

// The slow cases: each waits out seconds of the exchange.

TEST_F(Send, UnansweredQueryGoesThreeTimesThenGivesUp) {
    std::future<uint32_t> result = send_async("ip", address_, buffer_, 600);
    std::vector<Datagram> queries = queries_until_done(result, server_);
    ASSERT_EQ(result.wait_for(0s), std::future_status::ready) << "the exchange never ended";
    EXPECT_EQ(result.get(), 0u);
    ASSERT_EQ(queries.size(), 3u);
    for (const Datagram& query : queries) {
        EXPECT_EQ(query.bytes, queries[0].bytes);
        EXPECT_EQ(port_of(query), port_of(queries[0]));
    }
    EXPECT_EQ(buffer_, Bytes(600, untouched));
}

TEST_F(Send, AnswerToTheSecondSendIsTaken) {
    std::future<uint32_t> result = send_async("ip", address_, buffer_, 600);
    Datagram first = server_.next();
    Datagram again = server_.next();
    EXPECT_EQ(again.bytes, first.bytes);
    EXPECT_EQ(port_of(again), port_of(first));
    Bytes reply = echo_of(again.bytes);
    server_.send(reply, again.from);
    expect_stored(buffer_, result.get(), reply);
}

// For a server of 0.0.0.0 the kernel sends to 127.0.0.1 and connects the
// socket there, so the reply passes the kernel; it does not come from the
// address asked, and the exchange does not take it.
TEST_F(Send, NoReplyIsFromAServerOfAddressZero) {
    sys::sockaddr_in zero = address_;
    std::memset(zero.address, 0, sizeof zero.address);
    std::future<uint32_t> result = send_async("ip", zero, buffer_, 600);
    Datagram query = server_.next();
    server_.send(echo_of(query.bytes), query.from);
    expect_stored(buffer_, result.get(), {});
}

// A stream of datagrams under a wrong ID, from the server, from the first
// query on: the time that receiving and dropping them takes is charged, so
// the resends still go at +1 s and +2 s and the exchange ends at +3 s,
// whether they come as fast as they can or one now and then.
TEST_F(Send, StreamOfUnacceptableDatagramsDoesNotStretchTheWait) {
    constexpr int endless = 0;
    const struct {
        const char* what;
        std::chrono::milliseconds start, pause;  // before the first, between two
        int count;
    } cases[] = {
        {"as fast as they go", 0ms, 0ms, endless},
        {"one every 50 ms", 50ms, 50ms, endless},
        // Each ahead of half a second with no datagram at all.
        {"one in the middle of each second", 500ms, 1000ms, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::future<uint32_t> result = send_async("ip", address_, buffer_, 600);
        Datagram query = server_.next();
        const auto first = std::chrono::steady_clock::now();
        Bytes wrong_id = echo_of(query.bytes);
        wrong_id[1] ^= 1;
        std::atomic<bool> ended = false;
        std::thread stream([&] {
            std::this_thread::sleep_for(c.start);
            for (int sent = 0; !ended && (c.count == endless || sent < c.count); ++sent) {
                server_.send(wrong_id, query.from);
                std::this_thread::sleep_for(c.pause);
            }
        });
        // Seconds after the first query: each later query, then the end.
        std::vector<double> seconds;
        const auto since_first = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
        };
        while (result.wait_for(1ms) != std::future_status::ready && since_first() < 20) {
            while (server_.receive(0ms)) seconds.push_back(since_first());
        }
        seconds.push_back(since_first());
        ended = true;
        stream.join();
        ASSERT_EQ(result.wait_for(0s), std::future_status::ready)
            << "the stream kept the exchange going";
        EXPECT_EQ(result.get(), 0u);
        // Generous margins: a wait stretched by the stream is late by
        // seconds, and one cut short is early by a whole pause or more.
        ASSERT_EQ(seconds.size(), 3u) << "queries after the first, and the end, at "
                                      << testing::PrintToString(seconds) << " s";
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(seconds[i], double(i + 1), 0.4)
                << (i < 2 ? "resend " + std::to_string(i + 1) : "the end") << " of "
                << testing::PrintToString(seconds);
        }
        EXPECT_EQ(buffer_, Bytes(600, untouched));
        while (server_.receive(0ms)) {}
    }
}

// The walk through replies. Each reply is placed right before a page that
// cannot be read, so a walk that strays past the received bytes faults.
class Walk : public testing::Test {
protected:
    // The first length bytes of message, ending where the guard begins.
    const uint8_t* received(const Bytes& message, std::size_t length) {
        uint8_t* at = page_.end() - length;
        if (length > 0) std::memcpy(at, message.data(), length);
        return at;
    }
    const uint8_t* received(const Bytes& message) { return received(message, message.size()); }

    GuardedPage page_;
};

// An offset into a reply, or none for a null pointer or a false result.
constexpr int none = -1;

int offset(const uint8_t* at, const uint8_t* reply) {
    return at == nullptr ? none : int(at - reply);
}

const Bytes address = {10, 1, 2, 3};
const Bytes ip_asked = question("ip");
const Bytes ip_reply_start = header(1, 1) + ip_asked;  // 20 bytes
const Bytes rr = a_record(address);                    // 16 bytes
const Bytes rr_past_end = record(to_question, dns::type_a, dns::class_in, address, 5);
const Bytes www_pointer = {0x03, 'w', 'w', 'w', 0xc0, 0x0c};

Bytes text_of(std::size_t size) {
    return record(to_question, dns::type_txt, dns::class_in, Bytes(size, 't'));
}

TEST_F(Walk, SkipNameStepsOverLabelsAndStopsAtAPointer) {
    // Enough bytes follow a reserved label type for it to fit as a length.
    const Bytes room(0xc0, 0x00);
    const struct {
        const char* what;
        Bytes name;
        int after;
    } cases[] = {
        {"root", {0x00}, 1},
        {"one-byte label", {0x01, 'a', 0x00}, 3},
        {"ip", wire_name("ip"), 4},
        {"63-byte label", wire_name(std::string(63, 'x')), 65},
        {"pointer", to_question, 2},
        {"labels ending in a pointer", www_pointer, 6},
        {"pointer not followed", {0xc0, 0x03, 0x00, 0x40}, 2},
        {"bytes after the name", {0x00, 0x40, 0x80}, 1},
        {"nothing", {}, none},
        {"pointer as the last byte", {0xc0}, none},
        {"label past the end", {0x02, 'i'}, none},
        {"no zero byte", {0x02, 'i', 'p'}, none},
        {"label type 0x40", Bytes{0x40} + room, none},
        {"label type 0x80", Bytes{0x80} + room, none},
        {"label type 0x40 after a label", Bytes{0x01, 'a', 0x7f} + room, none},
        {"label type 0x80 after a label", Bytes{0x01, 'a', 0xbf} + room, none},
    };
    for (const auto& c : cases) {
        const uint8_t* at = received(c.name);
        EXPECT_EQ(offset(dns::skip_name(at, at + c.name.size()), at), c.after) << c.what;
    }
}

TEST_F(Walk, ReadRecordTakesTheFixedFieldsAndTheWholeData) {
    Bytes fields = record(wire_name("ip"), dns::type_txt, 3, Bytes(256, 'd'));
    const uint8_t* at = received(fields);
    dns::Record r;
    ASSERT_TRUE(dns::read_record(at, at + fields.size(), &r));
    EXPECT_EQ(r.type, dns::type_txt);
    EXPECT_EQ(r.class_, 3);
    EXPECT_EQ(r.length, 256);
    EXPECT_EQ(r.data, at + 14);

    Bytes empty = record(to_question, dns::type_a, dns::class_in, {});
    at = received(empty);
    ASSERT_TRUE(dns::read_record(at, at + empty.size(), &r)) << "data of no bytes, at the end";
    EXPECT_EQ(r.data, at + empty.size());

    const struct {
        const char* what;
        Bytes bytes;
    } refused[] = {
        {"fixed fields cut", Bytes(empty.begin(), empty.end() - 1)},
        {"data one byte short", Bytes(fields.begin(), fields.end() - 1)},
        {"RDLENGTH past the end", rr_past_end},
        {"owner cut", {0x02, 'i'}},
        {"owner of a reserved type", a_record(address, {0x40, 0x00})},
    };
    for (const auto& c : refused) {
        at = received(c.bytes);
        EXPECT_FALSE(dns::read_record(at, at + c.bytes.size(), &r)) << c.what;
    }
}

TEST_F(Walk, GetFieldFindsEachRecordAfterTheQuestions) {
    const struct {
        const char* what;
        Bytes reply;
        uint16_t index;
        int field;  // where record index starts
        int data;   // where read_record finds its data there
    } cases[] = {
        {"owner as a pointer", ip_reply_start + rr, 0, 20, 32},
        {"owner written out", ip_reply_start + a_record(address, wire_name("ip")), 0, 20, 34},
        {"two questions", header(2, 1) + ip_asked + question("ab.cde") + rr, 0, 32, 44},
        {"second answer", header(1, 2) + ip_asked + rr + rr, 1, 36, 48},
        {"index 1 in the authority section", header(1, 1, 1) + ip_asked + rr + rr, 1, 36, 48},
        {"index 2 in the additional section", header(1, 1, 1, 1) + ip_asked + rr + rr + rr, 2, 52,
         64},
        {"after RDLENGTH 00 10", header(1, 2) + ip_asked + text_of(0x10) + rr, 1, 48, 60},
        {"after RDLENGTH 01 00", header(1, 2) + ip_asked + text_of(0x100) + rr, 1, 288, 300},
        {"after the root name as owner", header(1, 2) + ip_asked + a_record(address, {0x00}) + rr,
         1, 35, 47},
        {"after a one-byte label",
         header(1, 2) + ip_asked + a_record(address, {0x01, 'a', 0x00}) + rr, 1, 37, 49},
        {"after labels ending in a pointer",
         header(1, 2) + ip_asked + a_record(address, www_pointer) + rr, 1, 40, 52},
        {"no question section", header(0, 1) + a_record(address, wire_name("ip")), 0, 12, 26},
        {"index at ANCOUNT+NSCOUNT+ARCOUNT", header(1, 1, 1, 1) + ip_asked + rr + rr + rr + rr, 3,
         none, none},
        {"uncounted record", ip_reply_start + rr + rr, 1, none, none},
        {"no counted records", header(1, 0) + ip_asked + rr, 0, none, none},
        {"header cut", Bytes(ip_reply_start.begin(), ip_reply_start.begin() + 11), 0, none, none},
        {"nothing after the question", ip_reply_start, 0, none, none},
        {"question cut", Bytes(ip_reply_start.begin(), ip_reply_start.end() - 1), 0, none, none},
        {"question name a cut pointer", header(1, 1) + Bytes{0xc0}, 0, none, none},
        {"question name of a reserved type",
         header(1, 1) + Bytes{0x80, 0x00, 0x00, 0x01, 0x00, 0x01} + rr, 0, none, none},
        {"after an owner of type 0x40",
         header(1, 2) + ip_asked + a_record(address, {0x40, 0x00}) + rr, 1, none, none},
        {"after an owner of type 0x80",
         header(1, 2) + ip_asked + a_record(address, {0x80, 0x00}) + rr, 1, none, none},
        {"owner of type 0x40", ip_reply_start + a_record(address, {0x40, 0x00}), 0, 20, none},
        {"owner a pointer as the last byte", ip_reply_start + Bytes{0xc0}, 0, 20, none},
        {"RDLENGTH past the end", ip_reply_start + rr_past_end, 0, 20, none},
        {"after RDLENGTH past the end", header(1, 2) + ip_asked + rr_past_end, 1, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t* reply = received(c.reply);
        const uint8_t* field = dns::get_field(c.index, reply, c.reply.size());
        EXPECT_EQ(offset(field, reply), c.field);
        dns::Record r;
        if (field != nullptr) {
            bool read = dns::read_record(field, reply + c.reply.size(), &r);
            EXPECT_EQ(read ? offset(r.data, reply) : none, c.data);
        }
    }
}

bool is_text(const dns::Record& r) { return r.type == dns::type_txt; }

TEST_F(Walk, FindAnswerTakesTheFirstWantedAnswer) {
    const Bytes txt = txt_record({"text"});
    const Bytes cut_answer = record(to_question, dns::type_a, dns::class_in, {}, 40);
    const struct {
        const char* what;
        Bytes reply;
        int data;  // of the answer found
    } cases[] = {
        {"the only answer", ip_reply_start + txt, 32},
        {"after other answers", header(1, 3) + ip_asked + rr + rr + txt, 64},
        {"the first of two",
         header(1, 3) + ip_asked + txt + a_record(address, wire_name("ip")) + txt, 32},
        {"no answer wanted", header(1, 2) + ip_asked + rr + rr, none},
        {"in the authority section", header(1, 1, 1) + ip_asked + rr + txt, none},
        {"in the additional section", header(1, 0, 0, 1) + ip_asked + txt, none},
        {"after an answer that runs past the end", header(1, 2) + ip_asked + cut_answer + txt,
         none},
        {"cut", ip_reply_start + Bytes(txt.begin(), txt.end() - 1), none},
        {"no reply", {}, none},
    };
    for (const auto& c : cases) {
        const uint8_t* reply = received(c.reply);
        dns::Record answer;
        bool found = dns::find_answer(reply, c.reply.size(), is_text, &answer);
        EXPECT_EQ(found ? offset(answer.data, reply) : none, c.data) << c.what;
    }
}

TEST_F(Walk, CutRepliesNeverLeadPastTheReceivedBytes) {
    const Bytes alias = record(wire_name("ip"), dns::type_cname, dns::class_in, www_pointer);
    const Bytes txt = record(www_pointer, dns::type_txt, dns::class_in, {0x02, 'o', 'k'});
    const Bytes reply = header(1, 3, 1, 1) + ip_asked + rr + alias + txt +
                        a_record(address, {0x00}) + a_record(address, {0x01, 'a', 0x00});
    const int starts[] = {20, 36, 56, 75, 90};
    const int text_data = 72, text_end = 75;
    for (std::size_t length = 0; length <= reply.size(); ++length) {
        SCOPED_TRACE(length);
        const uint8_t* cut = received(reply, length);
        for (uint16_t index = 0; index <= 5; ++index) {
            // A record is found once the records before it are whole and its
            // first byte has arrived; there is no record 5.
            int expected = index < 5 && int(length) > starts[index] ? starts[index] : none;
            EXPECT_EQ(offset(dns::get_field(index, cut, length), cut), expected)
                << "index " << index;
        }
        dns::Record answer;
        bool found = dns::find_answer(cut, length, is_text, &answer);
        EXPECT_EQ(found ? offset(answer.data, cut) : none,
                  int(length) >= text_end ? text_data : none);
    }
}

}  // namespace
