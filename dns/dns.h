// The dns module: one DNS exchange with a server (exchange.cpp), and the
// walk through a stored reply (reply.cpp).
#pragma once

#include <stdint.h>

#include "runtime/kernel.h"

namespace dns {

enum : uint16_t {
    type_a = 1,
    type_cname = 5,
    type_txt = 16,
    class_in = 1,
};

// Every message starts with a header of this many bytes.
constexpr uint32_t header_size = 12;
// The most of a reply that a datagram carries without EDNS, which the
// queries do not offer; the rest of a longer one is dropped.
constexpr uint32_t largest_datagram = 512;
// The most of a reply that comes over TCP: as much as the two-byte length
// that leads it can declare.
constexpr uint32_t largest_reply = 65535;

// A two-byte field of a message, most significant byte first.
inline uint16_t be16(const uint8_t* at) { return uint16_t(at[0] << 8 | at[1]); }

// Asks server for the address (type A, class IN, recursion desired) of
// name, a text of dot-separated labels, and stores the acceptable reply,
// cut to size bytes, at the start of reply. A reply that comes truncated
// over UDP is asked for again over TCP, within the same three seconds, and
// taken whole; when that fails, the truncated reply is stored. Gives back
// the number of bytes stored: 0 when the name is refused (an empty label,
// a label over 63 bytes, over 250 bytes of text), the network refuses the
// query (no route, or an ICMP error that says it cannot be delivered) or
// no acceptable reply came in time. Bytes of reply past those stored keep
// what they held.
uint32_t send(const char* name, const sys::sockaddr_in* server, uint8_t* reply, uint32_t size);

// The fields of one resource record that callers look at.
struct Record {
    uint16_t type;
    uint16_t class_;
    uint16_t length;      // RDLENGTH
    const uint8_t* data;  // the length bytes of RDATA, all received
};

// The first byte (the owner name) of record index after the question
// section of a reply of length received bytes. Null when index is not
// below ANCOUNT + NSCOUNT + ARCOUNT or the walk would leave the received
// bytes.
const uint8_t* get_field(uint16_t index, const uint8_t* reply, uint32_t length);

// The byte after the name that starts at `at`, stepped over label by
// label; a compression pointer ends a name and is not followed. Null when
// the name runs to end or uses a reserved label type.
const uint8_t* skip_name(const uint8_t* at, const uint8_t* end);

// Reads the record that starts at `at`: false unless its owner name, fixed
// fields and data all lie before end.
bool read_record(const uint8_t* at, const uint8_t* end, Record* record);

// The first of the ANCOUNT answer records of a reply for which wanted
// holds; false when there is none before the walk ends.
bool find_answer(const uint8_t* reply, uint32_t length, bool (*wanted)(const Record&),
                 Record* answer);

}  // namespace dns
