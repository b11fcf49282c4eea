// x32: x86-64's instructions and kernel interface with 32-bit pointers:
// the structures and the trap of x86_64_common.h. A call's number is
// x86-64's with the x32 bit set, but for the few that x32 takes from the
// kernel's 32-bit compatibility layer (recvfrom among them), which have
// numbers of their own from 512 on.
#pragma once

#if !(defined(__x86_64__) && defined(__ILP32__))
#error "x32.h is for another architecture than the compiler's"
#endif

#include <stdint.h>

#include "runtime/kernel/x86_64_common.h"

static_assert(sizeof(void*) == 4);

namespace sys {

constexpr uintptr_t x32_call = 0x40000000;

enum : uintptr_t {
    nr_read = x32_call + 0,
    nr_write = x32_call + 1,
    nr_open = x32_call + 2,
    nr_close = x32_call + 3,
    nr_fstat = x32_call + 5,
    nr_mmap = x32_call + 9,  // counts the offset in bytes
    nr_munmap = x32_call + 11,
    nr_socket = x32_call + 41,
    nr_connect = x32_call + 42,
    nr_sendto = x32_call + 44,
    nr_exit = x32_call + 60,
    nr_clock_gettime = x32_call + 228,
    nr_ppoll = x32_call + 271,
    nr_getrandom = x32_call + 318,
    nr_recvfrom = x32_call + 517,
};

}  // namespace sys
