#include "ipmirror/ipmirror.h"

#include "dns/dns.h"
#include "network/network.h"
#include "settings.h"

namespace {

// Family and port are set with the address, at run time, so that nothing
// here takes room in the program file.
constinit sys::sockaddr_in echo_server = {};

// A whole reply, however long it came over TCP, and one byte more: the
// zero that ends a text which runs to the reply's last byte.
constinit uint8_t reply[dns::largest_reply + 1] = {};

bool is_text(const dns::Record& record) { return record.type == dns::type_txt; }

}  // namespace

namespace ipmirror {

const char* myip() {
    const uint8_t* address = network::get_ip(settings::showip_echo_domain);
    echo_server.family = sys::af_inet;
    echo_server.port[1] = 53;
    uint8_t any = 0;  // the bytes ORed together: 0 for 0.0.0.0 alone
    for (uint32_t i = 0; i < 4; ++i) {
        echo_server.address[i] = address[i];
        any |= address[i];
    }
    if (any == 0) return "";

    return text_in(reply, dns::send("ip", &echo_server, reply, dns::largest_reply));
}

const char* text_in(uint8_t* stored, uint32_t length) {
    dns::Record answer;
    if (!dns::find_answer(stored, length, is_text, &answer) || answer.length == 0) return "";

    // The first character-string: its length byte, then its characters, no
    // further than the record's data goes.
    uint32_t size = answer.data[0];
    if (size > answer.length - 1u) size = answer.length - 1u;
    // answer.data is read-only; the same place in stored may be written.
    uint8_t* text = stored + (answer.data + 1 - stored);
    // Whoever answered wrote these bytes: printed, they must stay one line
    // that cannot steer the terminal, so each byte outside printable ASCII
    // (a line feed, an escape, DEL, 0x80 and up, a zero) becomes a '?'.
    uint8_t* end = text + size;
    for (uint8_t* c = text; c != end; ++c) {
        if (uint8_t(*c - ' ') > '~' - ' ') *c = '?';
    }
    *end = 0;
    return reinterpret_cast<const char*>(text);
}

}  // namespace ipmirror
