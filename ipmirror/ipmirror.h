// The ipmirror module: the machine's public address, as the echo service
// reports it.
#pragma once

#include <stdint.h>

namespace ipmirror {

// The echo service's text: the first character-string of the first text
// answer that its server gives to a query for "ip", each byte outside
// printable ASCII (0x20 to 0x7e) given as '?'. Empty when the echo domain
// has no address or the reply holds no text answer.
const char* myip();

// What myip gives for a reply of which length bytes were stored: the text
// inside it, ended by a zero written no further than stored[length], or
// empty.
const char* text_in(uint8_t* stored, uint32_t length);

}  // namespace ipmirror
