// 32-bit PowerPC, big-endian, SysV ABI (powerpc): the trap and the calls
// as in powerpc.h, with the 32-bit forms of mmap and fstat.
#pragma once

#if !(defined(__powerpc__) && !defined(__powerpc64__))
#error "powerpc32.h is for another architecture than the compiler's"
#endif

#include <stddef.h>
#include <stdint.h>

#include "runtime/kernel/powerpc.h"

static_assert(sizeof(void*) == 4);

namespace sys {

enum : uintptr_t {
    nr_mmap = 192,  // mmap2, which counts the offset in 4096-byte units
    nr_fstat = 197,  // fstat64
};

// Not i386's 0100000, which here is O_NOFOLLOW.
constexpr uint32_t o_largefile = 0200000;

// The 32-bit struct timespec of ppoll and clock_gettime, in which the
// programs keep their times; a kernel built without COMPAT_32BIT_TIME has
// neither call.
struct timespec {
    int32_t tv_sec;
    int32_t tv_nsec;
};

// clock_gettime64 and ppoll_time64, since Linux 5.1, and the kernel's
// struct __kernel_timespec that they take: two 64-bit fields.
constexpr bool has_time64_calls = true;
struct time64 {
    enum : uintptr_t { nr_clock_gettime = 403, nr_ppoll = 414 };
    int64_t tv_sec;
    int64_t tv_nsec;
};

// The kernel's struct stat64 for 32-bit PowerPC, which fstat64 fills: 104
// bytes with st_size at 48.
struct stat {
    uint8_t before_size[48];
    int64_t st_size;
    uint8_t after_size[48];
};
static_assert(sizeof(stat) == 104 && offsetof(stat, st_size) == 48);

}  // namespace sys
