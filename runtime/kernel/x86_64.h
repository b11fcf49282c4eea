// x86-64, the 64-bit ABI: the structures and the trap of x86_64_common.h,
// and the calls' numbers as they are.
#pragma once

#if !(defined(__x86_64__) && defined(__LP64__))
#error "x86_64.h is for another architecture than the compiler's"
#endif

#include <stdint.h>

#include "runtime/kernel/x86_64_common.h"

static_assert(sizeof(void*) == 8);

namespace sys {

enum : uintptr_t {
    nr_read = 0,
    nr_write = 1,
    nr_open = 2,
    nr_close = 3,
    nr_fstat = 5,
    nr_mmap = 9,  // counts the offset in bytes
    nr_munmap = 11,
    nr_socket = 41,
    nr_connect = 42,
    nr_sendto = 44,
    nr_recvfrom = 45,
    nr_exit = 60,
    nr_clock_gettime = 228,
    nr_ppoll = 271,
    nr_getrandom = 318,
};

}  // namespace sys
