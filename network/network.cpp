#include "network/network.h"

#include "dns/dns.h"
#include "settings.h"

namespace {

constinit const sys::sockaddr_in resolver = {
    sys::af_inet,
    {0, 53},
    {settings::showip_resolver[0], settings::showip_resolver[1], settings::showip_resolver[2],
     settings::showip_resolver[3]},
    {},
};

// A whole reply, however long it came over TCP.
constinit uint8_t reply[dns::largest_reply] = {};
constinit const uint8_t no_address[4] = {};
constinit char text[19] = {};

bool is_address(const dns::Record& record) {
    return record.type == dns::type_a && record.class_ == dns::class_in && record.length == 4;
}

// Writes value in decimal without leading zeros; gives the place after it.
// The digits come by subtraction, since 32-bit ARM has no divide
// instruction.
char* decimal(char* at, uint8_t value) {
    uint8_t hundreds = 0, tens = 0;
    for (; value >= 100; value -= 100) ++hundreds;
    for (; value >= 10; value -= 10) ++tens;
    if (hundreds != 0) *at++ = char('0' + hundreds);
    if ((hundreds | tens) != 0) *at++ = char('0' + tens);
    *at++ = char('0' + value);
    return at;
}

}  // namespace

namespace network {

const uint8_t* get_ip(const char* name) {
    return address_in(reply, dns::send(name, &resolver, reply, sizeof reply));
}

const uint8_t* address_in(const uint8_t* stored, uint32_t length) {
    dns::Record answer;
    if (dns::find_answer(stored, length, is_address, &answer)) return answer.data;
    return no_address;
}

const char* IP_to_str(const uint8_t* address) {
    char* at = text;
    for (uint32_t i = 0; i < 4; ++i) {
        if (i > 0) *at++ = '.';
        at = decimal(at, address[i]);
    }
    *at = 0;
    return text;
}

}  // namespace network
