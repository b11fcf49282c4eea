// m68k: trap #0. d0 carries the call number in and the result out; the
// arguments go in d1 to d5 and a0. The kernel saves every other register
// and gives it back as it was. Below, each register variable takes the
// register's name.
#pragma once

#if !(defined(__mc68000__))
#error "m68k.h is for another architecture than the compiler's"
#endif

#include <stddef.h>
#include <stdint.h>

#include "runtime/kernel/flags.h"

static_assert(sizeof(void*) == 4);

namespace sys {

enum : uintptr_t {
    nr_exit = 1,
    nr_read = 3,
    nr_write = 4,
    nr_open = 5,
    nr_close = 6,
    nr_munmap = 91,
    nr_mmap = 192,  // mmap2, which counts the offset in 4096-byte units
    nr_fstat = 197,  // fstat64
    nr_clock_gettime = 260,
    nr_ppoll = 302,
    nr_getrandom = 352,
    nr_socket = 356,
    nr_connect = 359,
    nr_sendto = 366,
    nr_recvfrom = 368,
};

constexpr bool open_is_openat = false;
constexpr bool mmap_takes_block = false;
constexpr bool size_by_statx = false;
// Not i386's 0100000, which here is O_NOFOLLOW (and 0200000 O_DIRECT).
constexpr uint32_t o_largefile = 0400000;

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

// The kernel's struct stat64 for m68k, which fstat64 fills: 92 bytes with
// st_size at 40, since m68k aligns 64-bit fields to 2 bytes only.
struct stat {
    uint8_t before_size[40];
    int64_t st_size;
    uint8_t after_size[44];
};
static_assert(sizeof(stat) == 92 && offsetof(stat, st_size) == 40);

inline uintptr_t trap(uintptr_t nr, uintptr_t a1) {
    register uintptr_t d0 asm("d0") = nr;
    register uintptr_t d1 asm("d1") = a1;
    asm volatile("trap #0" : "+r"(d0) : "r"(d1) : "memory");
    return d0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2) {
    register uintptr_t d0 asm("d0") = nr;
    register uintptr_t d1 asm("d1") = a1;
    register uintptr_t d2 asm("d2") = a2;
    asm volatile("trap #0" : "+r"(d0) : "r"(d1), "r"(d2) : "memory");
    return d0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    register uintptr_t d0 asm("d0") = nr;
    register uintptr_t d1 asm("d1") = a1;
    register uintptr_t d2 asm("d2") = a2;
    register uintptr_t d3 asm("d3") = a3;
    asm volatile("trap #0" : "+r"(d0) : "r"(d1), "r"(d2), "r"(d3) : "memory");
    return d0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5) {
    register uintptr_t d0 asm("d0") = nr;
    register uintptr_t d1 asm("d1") = a1;
    register uintptr_t d2 asm("d2") = a2;
    register uintptr_t d3 asm("d3") = a3;
    register uintptr_t d4 asm("d4") = a4;
    register uintptr_t d5 asm("d5") = a5;
    asm volatile("trap #0" : "+r"(d0) : "r"(d1), "r"(d2), "r"(d3), "r"(d4), "r"(d5) : "memory");
    return d0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5, uintptr_t a6) {
    register uintptr_t d0 asm("d0") = nr;
    register uintptr_t d1 asm("d1") = a1;
    register uintptr_t d2 asm("d2") = a2;
    register uintptr_t d3 asm("d3") = a3;
    register uintptr_t d4 asm("d4") = a4;
    register uintptr_t d5 asm("d5") = a5;
    register uintptr_t a0 asm("a0") = a6;
    asm volatile("trap #0"
                 : "+r"(d0)
                 : "r"(d1), "r"(d2), "r"(d3), "r"(d4), "r"(d5), "r"(a0)
                 : "memory");
    return d0;
}

}  // namespace sys
