#include "dns_peer.h"
#include "ipmirror/ipmirror.h"
#include "network/network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {

TEST(IPToStr, DottedQuadWhateverRanBefore) {
    const struct {
        uint8_t address[4];
        const char* text;
    } cases[] = {
        {{255, 255, 255, 255}, "255.255.255.255"},
        {{0, 0, 0, 0}, "0.0.0.0"},
        {{10, 0, 100, 255}, "10.0.100.255"},
        {{1, 2, 3, 4}, "1.2.3.4"},
        {{100, 20, 9, 199}, "100.20.9.199"},
    };
    for (const auto& before : cases) {
        network::IP_to_str(before.address);
        for (const auto& c : cases) {
            EXPECT_STREQ(network::IP_to_str(c.address), c.text) << "after " << before.text;
        }
    }
}

// The resolver that the modules ask, at 127.0.0.1 port 53.
class Resolver : public testing::Test {
protected:
    // The four bytes that network::get_ip gives for name while the resolver
    // answers with reply, or does not answer at all.
    Bytes lookup(const std::string& name, const std::optional<Bytes>& reply) {
        std::future<const uint8_t*> address =
            std::async(std::launch::async, [&name] { return network::get_ip(name.c_str()); });
        if (reply) {
            Datagram query = resolver_.answer(*reply);
            EXPECT_EQ(question_of(query.bytes), question(name));
        }
        const uint8_t* bytes = address.get();
        return Bytes(bytes, bytes + 4);
    }

    FreshNetwork network_;
    UdpSocket resolver_{loopback_address(1)};
};

const std::string demo = "demo.test";

// A reply for demo.test whose question is followed by records.
Bytes demo_reply(uint16_t answers, const Bytes& records, uint16_t additional = 0) {
    return header(1, answers, 0, additional) + question(demo) + records;
}

// An alias for demo.test; its data, the name it stands for, starts at 39.
const Bytes alias = record(to_question, dns::type_cname, dns::class_in, wire_name("edge.test"));
const Bytes to_alias_target = {0xc0, 39};

TEST_F(Resolver, GetIPGivesTheFirstAddressAnswer) {
    const struct {
        const char* what;
        Bytes reply;
        Bytes address;
    } cases[] = {
        {"the only answer", demo_reply(1, a_record({93, 184, 216, 34})), {93, 184, 216, 34}},
        {"owner written out",
         demo_reply(1, a_record({10, 0, 0, 9}, wire_name(demo))),
         {10, 0, 0, 9}},
        {"the first of two",
         demo_reply(2, a_record({10, 0, 0, 1}) + a_record({10, 0, 0, 2})),
         {10, 0, 0, 1}},
        {"after an alias",
         demo_reply(2, alias + a_record({10, 0, 0, 3}, to_alias_target)),
         {10, 0, 0, 3}},
        {"after an A of five bytes",
         demo_reply(2, record(to_question, dns::type_a, dns::class_in, {1, 2, 3, 4, 5}) +
                           a_record({10, 0, 0, 4})),
         {10, 0, 0, 4}},
        {"after an A of class CH",
         demo_reply(2, record(to_question, dns::type_a, 3, {1, 2, 3, 4}) + a_record({10, 0, 0, 5})),
         {10, 0, 0, 5}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lookup(demo, c.reply), c.address) << c.what;
    }
}

TEST_F(Resolver, GetIPGivesZerosAndNothingLeftOverWhenNoAddressComes) {
    const Bytes address = {10, 9, 8, 7};
    const Bytes good = demo_reply(1, a_record(address));
    const struct {
        const char* what;
        std::optional<Bytes> reply;
    } cases[] = {
        {"NXDOMAIN", header(1, 0, 0, 0, flags_nxdomain) + question(demo)},
        {"no answers", header(1, 0) + question(demo)},
        {"only an alias", demo_reply(1, alias)},
        {"an address only in the additional section", demo_reply(0, a_record(address), 1)},
        // Cut where the good reply's address lies in the buffer.
        {"cut inside the address", Bytes(good.begin(), good.end() - 2)},
        {"RDLENGTH past the end",
         demo_reply(1, record(to_question, dns::type_a, dns::class_in, address, 8))},
        {"owner of a reserved label type", demo_reply(1, a_record(address, {0x80, 0x00}))},
        // 27 bytes of header and question, 482 of text, and the address
        // record ends at byte 525.
        {"the address past the 512 bytes kept",
         demo_reply(2, record(to_question, dns::type_txt, dns::class_in, Bytes(470, 't')) +
                           a_record(address))},
        {"no reply", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(lookup(demo, good), address);
        EXPECT_EQ(lookup(demo, c.reply), Bytes(4, 0));
    }
}

// The echo service as well: 127.0.0.1 tells where echo.test is, the
// echo server at 127.0.0.2 answers the query for "ip".
class Echo : public Resolver {
protected:
    std::future<std::string> myip() {
        return std::async(std::launch::async, [] { return std::string(ipmirror::myip()); });
    }

    void expect_queried(const Datagram& query, const std::string& name) {
        EXPECT_EQ(question_of(query.bytes), question(name));
    }

    UdpSocket echo_{loopback_address(2)};
};

const Bytes echo_domain_reply = header(1, 1) + question("echo.test") + a_record({127, 0, 0, 2});

// A reply to the query for "ip".
Bytes ip_reply(uint16_t answers, const Bytes& records, uint16_t additional = 0) {
    return header(1, answers, 0, additional) + question("ip") + records;
}

Bytes txt_data(const Bytes& data) {
    return record(to_question, dns::type_txt, dns::class_in, data);
}

TEST_F(Echo, MyIPIsTheFirstStringOfTheFirstTextAnswer) {
    const Bytes later = txt_record({"ZZZZZZZZZZZZ"});
    // 20 bytes of header and question, 224 of an answer of another type,
    // then a text answer of 13 + 255 bytes: it ends on the last of the 512
    // bytes kept. The additional record after it is cut off.
    const Bytes other = record(to_question, 10, dns::class_in, Bytes(212, 'o'));
    const Bytes cut_off = a_record({1, 2, 3, 4});
    const std::string longest(255, 'x');
    const struct {
        const char* what;
        Bytes reply;
        std::string text;
    } cases[] = {
        // The long replies first: the shorter ones after them show any leftover.
        {"to the last byte kept", ip_reply(2, other + txt_record({longest}), 1) + cut_off,
         longest},
        {"a text answer cut by the 512 bytes kept",
         ip_reply(2, other + txt_record({longest, ""})), ""},
        {"one string", ip_reply(1, txt_record({"203.0.113.7"})), "203.0.113.7"},
        {"the first of two strings", ip_reply(1, txt_record({"203.0.113.7", "198.51.100.1"})),
         "203.0.113.7"},
        {"records after it", ip_reply(2, txt_record({"1.2.3.4"}) + later), "1.2.3.4"},
        {"an empty string", ip_reply(2, txt_record({""}) + later), ""},
        {"no data", ip_reply(2, txt_data({}) + later), ""},
        {"a length byte past RDLENGTH", ip_reply(2, txt_data({10, '1', '.', '2', '.'}) + later),
         "1.2."},
        // The length byte at the record's edge: the string ends with the
        // record's data, never in the next record's bytes.
        {"a length byte of RDLENGTH - 1", ip_reply(2, txt_data({4, '1', '.', '2', '.'}) + later),
         "1.2."},
        {"a length byte of RDLENGTH", ip_reply(2, txt_data({5, '1', '.', '2', '.'}) + later),
         "1.2."},
        {"a length byte of RDLENGTH + 1", ip_reply(2, txt_data({6, '1', '.', '2', '.'}) + later),
         "1.2."},
        {"RDLENGTH 1, the length byte 1", ip_reply(2, txt_data({1}) + later), ""},
        {"after an address answer",
         ip_reply(2, a_record({1, 2, 3, 4}) + txt_record({"203.0.113.8"})), "203.0.113.8"},
        {"after an alias",
         ip_reply(2, record(to_question, dns::type_cname, dns::class_in, wire_name("echo.test")) +
                         txt_record({"203.0.113.9"})),
         "203.0.113.9"},
        {"a line feed", ip_reply(1, txt_record({"1.2.3.4\nnext line"})), "1.2.3.4?next line"},
        {"no text answer", ip_reply(1, a_record({1, 2, 3, 4})), ""},
        {"text only in the additional section", ip_reply(1, a_record({1, 2, 3, 4}), 1) + later, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::future<std::string> reported = myip();
        expect_queried(resolver_.answer(echo_domain_reply), "echo.test");
        expect_queried(echo_.answer(c.reply), "ip");
        EXPECT_EQ(reported.get(), c.text);
    }
}

// Over TCP a reply is kept whole, however long: the text answer that ends
// the longest reply that its length can declare, 65,535 bytes, is found.
TEST_F(Echo, MyIPFindsTheTextThatEndsTheLongestReplyOverTcp) {
    TcpListener echo_tcp(loopback_address(2));
    const Bytes whole = ip_reply(2, record(to_question, 10, dns::class_in, Bytes(65479, 'o')) +
                                        txt_record({"203.0.113.7"}));
    ASSERT_EQ(whole.size(), 65535u);
    Bytes truncated = ip_reply(0, {});
    truncated[2] |= 0x02;
    std::future<std::string> reported = myip();
    expect_queried(resolver_.answer(echo_domain_reply), "echo.test");
    Datagram query = echo_.answer(truncated);
    std::unique_ptr<TcpConnection> connection = echo_tcp.next();
    EXPECT_EQ(connection->framed_query(), be16(uint16_t(query.bytes.size())) + query.bytes);
    connection->send(be16(65535) + under_id_of(query.bytes, whole));
    EXPECT_EQ(reported.get(), "203.0.113.7");
}

// Printed, the text is one line of printable ASCII whatever the server
// wrote: nothing in it can end the line or start a terminal's sequence.
TEST(TextIn, EveryByteOutsidePrintableASCIIBecomesAQuestionMark) {
    std::string every_byte(255, 0);
    std::string printed_as(255, '?');
    for (int c = 0; c < 255; ++c) {
        every_byte[c] = char(c);
        if (c >= 0x20 && c <= 0x7e) printed_as[c] = char(c);
    }
    const struct {
        const char* what;
        std::string text;
        std::string printed;
    } cases[] = {
        {"a dotted quad", "203.0.113.7", "203.0.113.7"},
        {"every printable byte", " ~\"x\\;", " ~\"x\\;"},
        {"a forged second line", "203.0.113.7\n192.0.2.66", "203.0.113.7?192.0.2.66"},
        {"a carriage return", "192.0.2.66\r203.0.113.7", "192.0.2.66?203.0.113.7"},
        {"an escape that clears the screen", "\x1b[2J1.2.3.4", "?[2J1.2.3.4"},
        {"an OSC 52 that writes the clipboard", "\x1b]52;c;aGk=\x07", "?]52;c;aGk=?"},
        {"a tab and BEL", "\t\a", "??"},
        {"DEL", "1\x7f", "1?"},
        {"a zero byte inside", std::string("1.2\0.3", 5), "1.2?."},
        {"bytes of 0x80 and up", "\x80\x9b\xc2\xa0\xff", "?????"},
        {"every byte but 0xff, 255 of them", every_byte, printed_as},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        // With one byte more, where the text's zero may go.
        Bytes reply = ip_reply(1, txt_record({c.text})) + Bytes{0xee};
        EXPECT_EQ(std::string(ipmirror::text_in(reply.data(), uint32_t(reply.size() - 1))),
                  c.printed)
            << c.what;
    }
}

TEST_F(Echo, NoQueryForIPWhenTheEchoDomainHasNoAddress) {
    std::future<std::string> reported = myip();
    resolver_.answer(header(1, 0, 0, 0, flags_nxdomain) + question("echo.test"));
    EXPECT_EQ(reported.get(), "");
    for (UdpSocket* server : {&echo_, &resolver_}) {
        std::optional<Datagram> query = server->receive(300ms);
        EXPECT_FALSE(query) << "a query went out: " << testing::PrintToString(query->bytes);
    }
}

}  // namespace
