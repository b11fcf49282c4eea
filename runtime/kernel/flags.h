// The flag and errno values of the kernel's generic headers, which every
// architecture here keeps but MIPS (mips.h has its own).
#pragma once

#include <stdint.h>

namespace sys {

constexpr uint32_t map_anonymous = 0x20;
constexpr uint32_t sock_stream = 1;
constexpr uint32_t sock_dgram = 2;
constexpr uint32_t sock_nonblock = 04000;

// Nothing to take yet, or no room to put anything; a call that a signal
// broke off; and a call that the kernel does not have.
constexpr uint32_t eagain = 11;
constexpr uint32_t eintr = 4;
constexpr uint32_t enosys = 38;

}  // namespace sys
