// s390x: svc 0. r1 carries the call number; the arguments go in r2 to r7,
// and the result comes back in r2. mmap is the old one, which takes a
// single pointer to its six arguments in memory (kernel.h builds the block).
#pragma once

#if !(defined(__s390x__))
#error "s390x.h is for another architecture than the compiler's"
#endif

#include <stddef.h>
#include <stdint.h>

#include "runtime/kernel/flags.h"

static_assert(sizeof(void*) == 8);

namespace sys {

enum : uintptr_t {
    nr_exit = 1,
    nr_read = 3,
    nr_write = 4,
    nr_open = 5,
    nr_close = 6,
    nr_mmap = 90,  // the old mmap: one pointer to the arguments, the offset in bytes
    nr_munmap = 91,
    nr_fstat = 108,
    nr_clock_gettime = 260,
    nr_ppoll = 302,
    nr_getrandom = 349,
    nr_socket = 359,
    nr_connect = 362,
    nr_sendto = 369,
    nr_recvfrom = 371,
};

constexpr bool open_is_openat = false;
constexpr bool mmap_takes_block = true;
constexpr bool size_by_statx = false;
constexpr uint32_t o_largefile = 0;  // implied: every file is large here
constexpr bool has_time64_calls = false;  // its calls take a 64-bit time already

struct timespec {
    int64_t tv_sec;
    int64_t tv_nsec;
};

// The kernel's struct stat for s390x, which fstat fills: 144 bytes.
struct stat {
    uint8_t before_size[48];
    int64_t st_size;
    uint8_t after_size[88];
};
static_assert(sizeof(stat) == 144 && offsetof(stat, st_size) == 48);

inline uintptr_t trap(uintptr_t nr, uintptr_t a1) {
    register uintptr_t r1 asm("r1") = nr;
    register uintptr_t r2 asm("r2") = a1;
    asm volatile("svc 0" : "+r"(r2) : "r"(r1) : "memory");
    return r2;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2) {
    register uintptr_t r1 asm("r1") = nr;
    register uintptr_t r2 asm("r2") = a1;
    register uintptr_t r3 asm("r3") = a2;
    asm volatile("svc 0" : "+r"(r2) : "r"(r1), "r"(r3) : "memory");
    return r2;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    register uintptr_t r1 asm("r1") = nr;
    register uintptr_t r2 asm("r2") = a1;
    register uintptr_t r3 asm("r3") = a2;
    register uintptr_t r4 asm("r4") = a3;
    asm volatile("svc 0" : "+r"(r2) : "r"(r1), "r"(r3), "r"(r4) : "memory");
    return r2;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5) {
    register uintptr_t r1 asm("r1") = nr;
    register uintptr_t r2 asm("r2") = a1;
    register uintptr_t r3 asm("r3") = a2;
    register uintptr_t r4 asm("r4") = a3;
    register uintptr_t r5 asm("r5") = a4;
    register uintptr_t r6 asm("r6") = a5;
    asm volatile("svc 0" : "+r"(r2) : "r"(r1), "r"(r3), "r"(r4), "r"(r5), "r"(r6) : "memory");
    return r2;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5, uintptr_t a6) {
    register uintptr_t r1 asm("r1") = nr;
    register uintptr_t r2 asm("r2") = a1;
    register uintptr_t r3 asm("r3") = a2;
    register uintptr_t r4 asm("r4") = a3;
    register uintptr_t r5 asm("r5") = a4;
    register uintptr_t r6 asm("r6") = a5;
    register uintptr_t r7 asm("r7") = a6;
    asm volatile("svc 0"
                 : "+r"(r2)
                 : "r"(r1), "r"(r3), "r"(r4), "r"(r5), "r"(r6), "r"(r7)
                 : "memory");
    return r2;
}

}  // namespace sys
