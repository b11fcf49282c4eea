// SuperH SH-4 (sh4), little-endian: trapa #0x1N, N the number of
// arguments. r3 carries the call number; the arguments go in r4 to r7,
// then r0 and r1, and the result comes back in r0. Five nops (or r0, r0)
// follow the trap, as in the kernel's own trampolines.
#pragma once

#if !(defined(__sh__))
#error "sh4.h is for another architecture than the compiler's"
#endif

#include <stddef.h>
#include <stdint.h>

#include "runtime/kernel/flags.h"

static_assert(sizeof(void*) == 4);

#define SYS_SH4_TRAP(n) "trapa #0x1" #n "\n\tor r0, r0\n\tor r0, r0\n\tor r0, r0\n\tor r0, r0\n\tor r0, r0"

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
    nr_clock_gettime = 265,
    nr_ppoll = 309,
    nr_socket = 340,
    nr_connect = 342,
    nr_sendto = 349,
    nr_recvfrom = 351,
    nr_getrandom = 373,
};

constexpr bool open_is_openat = false;
constexpr bool mmap_takes_block = false;
constexpr bool size_by_statx = false;
constexpr uint32_t o_largefile = 0100000;  // lets open and fstat64 reach files over 2 GiB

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

// The kernel's struct stat64 for SuperH, which fstat64 fills: 96 bytes,
// its 64-bit fields aligned to 4.
struct stat {
    uint8_t before_size[44];
    int64_t st_size;
    uint8_t after_size[44];
} __attribute__((packed));
static_assert(sizeof(stat) == 96 && offsetof(stat, st_size) == 44);

inline uintptr_t trap(uintptr_t nr, uintptr_t a1) {
    register uintptr_t r3 asm("r3") = nr;
    register uintptr_t r4 asm("r4") = a1;
    register uintptr_t r0 asm("r0");
    asm volatile(SYS_SH4_TRAP(1) : "=r"(r0) : "r"(r3), "r"(r4) : "memory");
    return r0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2) {
    register uintptr_t r3 asm("r3") = nr;
    register uintptr_t r4 asm("r4") = a1;
    register uintptr_t r5 asm("r5") = a2;
    register uintptr_t r0 asm("r0");
    asm volatile(SYS_SH4_TRAP(2) : "=r"(r0) : "r"(r3), "r"(r4), "r"(r5) : "memory");
    return r0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    register uintptr_t r3 asm("r3") = nr;
    register uintptr_t r4 asm("r4") = a1;
    register uintptr_t r5 asm("r5") = a2;
    register uintptr_t r6 asm("r6") = a3;
    register uintptr_t r0 asm("r0");
    asm volatile(SYS_SH4_TRAP(3) : "=r"(r0) : "r"(r3), "r"(r4), "r"(r5), "r"(r6) : "memory");
    return r0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5) {
    register uintptr_t r3 asm("r3") = nr;
    register uintptr_t r4 asm("r4") = a1;
    register uintptr_t r5 asm("r5") = a2;
    register uintptr_t r6 asm("r6") = a3;
    register uintptr_t r7 asm("r7") = a4;
    register uintptr_t r0 asm("r0") = a5;
    asm volatile(SYS_SH4_TRAP(5)
                 : "+r"(r0)
                 : "r"(r3), "r"(r4), "r"(r5), "r"(r6), "r"(r7)
                 : "memory");
    return r0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5, uintptr_t a6) {
    register uintptr_t r3 asm("r3") = nr;
    register uintptr_t r4 asm("r4") = a1;
    register uintptr_t r5 asm("r5") = a2;
    register uintptr_t r6 asm("r6") = a3;
    register uintptr_t r7 asm("r7") = a4;
    register uintptr_t r0 asm("r0") = a5;
    register uintptr_t r1 asm("r1") = a6;
    asm volatile(SYS_SH4_TRAP(6)
                 : "+r"(r0)
                 : "r"(r3), "r"(r4), "r"(r5), "r"(r6), "r"(r7), "r"(r1)
                 : "memory");
    return r0;
}

}  // namespace sys

#undef SYS_SH4_TRAP
