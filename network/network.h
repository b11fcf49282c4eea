// The network module: a host's IPv4 address through the resolver, and an
// address as dotted-quad text.
#pragma once

#include <stdint.h>

namespace network {

// The four bytes, in network order, of the first answer for name that is an
// address (type A, class IN, four bytes of data), asked of the resolver.
// Four zero bytes when the reply holds none or no reply came. Valid until
// the next call.
const uint8_t* get_ip(const char* name);

// What get_ip gives for a reply of which length bytes were stored: the
// address inside it, or four zero bytes.
const uint8_t* address_in(const uint8_t* stored, uint32_t length);

// The address as dotted-quad text, such as 10.0.100.255. Valid until the
// next call.
const char* IP_to_str(const uint8_t* address);

}  // namespace network
