// The ipmirror module: the machine's public address, as the echo service
// reports it.
#pragma once

namespace ipmirror {

// The echo service's text: the first character-string of the first text
// answer that its server gives to a query for "ip". Empty when the echo
// domain has no address or the reply holds no text answer.
const char* myip();

}  // namespace ipmirror
