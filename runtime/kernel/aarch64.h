// AArch64: svc #0. x8 carries the call number; the arguments go in x0 to
// x5, and the result comes back in x0.
#pragma once

#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(void*) == 8);

namespace sys {

// The kernel's generic table, which has no open: openat stands in.
enum : uintptr_t {
    nr_open = 56,  // openat
    nr_close = 57,
    nr_read = 63,
    nr_write = 64,
    nr_ppoll = 73,
    nr_fstat = 80,
    nr_exit = 93,
    nr_clock_gettime = 113,
    nr_socket = 198,
    nr_connect = 203,
    nr_sendto = 206,
    nr_recvfrom = 207,
    nr_munmap = 215,
    nr_mmap = 222,  // counts the offset in bytes
    nr_getrandom = 278,
};

constexpr bool open_is_openat = true;
constexpr uint32_t o_largefile = 0;  // implied: every file is large here

struct timespec {
    int64_t tv_sec;
    int64_t tv_nsec;
};

// The kernel's generic struct stat, which fstat fills: 128 bytes.
struct stat {
    uint8_t before_size[48];
    int64_t st_size;
    uint8_t after_size[72];
};
static_assert(sizeof(stat) == 128 && offsetof(stat, st_size) == 48);

inline uintptr_t trap(uintptr_t nr, uintptr_t a1) {
    register uintptr_t x8 asm("x8") = nr;
    register uintptr_t x0 asm("x0") = a1;
    asm volatile("svc #0" : "+r"(x0) : "r"(x8) : "memory");
    return x0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2) {
    register uintptr_t x8 asm("x8") = nr;
    register uintptr_t x0 asm("x0") = a1;
    register uintptr_t x1 asm("x1") = a2;
    asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1) : "memory");
    return x0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    register uintptr_t x8 asm("x8") = nr;
    register uintptr_t x0 asm("x0") = a1;
    register uintptr_t x1 asm("x1") = a2;
    register uintptr_t x2 asm("x2") = a3;
    asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
    return x0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5) {
    register uintptr_t x8 asm("x8") = nr;
    register uintptr_t x0 asm("x0") = a1;
    register uintptr_t x1 asm("x1") = a2;
    register uintptr_t x2 asm("x2") = a3;
    register uintptr_t x3 asm("x3") = a4;
    register uintptr_t x4 asm("x4") = a5;
    asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4) : "memory");
    return x0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5, uintptr_t a6) {
    register uintptr_t x8 asm("x8") = nr;
    register uintptr_t x0 asm("x0") = a1;
    register uintptr_t x1 asm("x1") = a2;
    register uintptr_t x2 asm("x2") = a3;
    register uintptr_t x3 asm("x3") = a4;
    register uintptr_t x4 asm("x4") = a5;
    register uintptr_t x5 asm("x5") = a6;
    asm volatile("svc #0"
                 : "+r"(x0)
                 : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5)
                 : "memory");
    return x0;
}

}  // namespace sys
