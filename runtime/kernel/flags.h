// The flag values of the kernel's generic headers, which every
// architecture here keeps but MIPS (mips.h has its own).
#pragma once

#include <stdint.h>

namespace sys {

constexpr uint32_t map_anonymous = 0x20;
constexpr uint32_t sock_stream = 1;
constexpr uint32_t sock_dgram = 2;
constexpr uint32_t sock_nonblock = 04000;

}  // namespace sys
