// The string module: length and copy of zero-terminated strings.
#pragma once

#include <stdint.h>

namespace string {

// The number of bytes before the first zero.
uint32_t len(const char* text);

// Places the bytes of source before its zero at the start of destination;
// writes no terminator. The two must not overlap.
void copy(char* destination, const char* source);

}  // namespace string
