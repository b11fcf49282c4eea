/*
 * Walks a DNS reply in place, each step checked against its end. get_field passes the questions to
 * reach a record's start; find_answer goes on from record 0 through the answers alone, and the
 * data it hands back points into the reply.
 */
#include "dns/dns.h"

namespace dns {

const uint8_t* skip_name(const uint8_t* at, const uint8_t* end) {
    while (at < end) {
        uint8_t label = *at;
        if (label == 0) return at + 1;
        // A compression pointer ends the name in two bytes; it is stepped over, not followed, so
        // pointers cannot loop.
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
    // On false, record may already be filled in.
    return end - record->data >= record->length;
}

const uint8_t* get_field(uint16_t index, const uint8_t* reply, uint32_t length) {
    if (length < header_size) return nullptr;
    const uint8_t* end = reply + length;
    // Summed in 32 bits, since three 16-bit counts can reach 196605.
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
    // Only the start is checked here; the record itself may still be cut short.
    return at < end ? at : nullptr;
}

bool find_answer(const uint8_t* reply, uint32_t length, bool (*wanted)(const Record&),
                 Record* answer) {
    const uint8_t* at = get_field(0, reply, length);
    if (at == nullptr) return false;
    // With no answers, record 0 belongs to a later section and is not read.
    for (uint32_t answers = be16(reply + 6); answers > 0; --answers) {
        if (!read_record(at, reply + length, answer)) return false;
        if (wanted(*answer)) return true;
        at = answer->data + answer->length;
    }
    return false;
}

}  // namespace dns
