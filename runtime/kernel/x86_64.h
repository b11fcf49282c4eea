// x86-64: syscall. rax carries the call number in and the result out; the
// arguments go in rdi, rsi, rdx, r10, r8 and r9. The instruction itself
// overwrites rcx (with the return address) and r11 (with the flags).
#pragma once

#if !(defined(__x86_64__))
#error "x86_64.h is for another architecture than the compiler's"
#endif

#include <stddef.h>
#include <stdint.h>

#include "runtime/kernel/flags.h"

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

constexpr bool open_is_openat = false;
constexpr bool mmap_takes_block = false;
constexpr bool size_by_statx = false;
constexpr uint32_t o_largefile = 0;  // implied: every file is large here

struct timespec {
    int64_t tv_sec;
    int64_t tv_nsec;
};

// The kernel's struct stat, which fstat fills: 144 bytes.
struct stat {
    uint8_t before_size[48];
    int64_t st_size;
    uint8_t after_size[88];
};
static_assert(sizeof(stat) == 144 && offsetof(stat, st_size) == 48);

inline uintptr_t trap(uintptr_t nr, uintptr_t a1) {
    uintptr_t r;
    asm volatile("syscall" : "=a"(r) : "a"(nr), "D"(a1) : "rcx", "r11", "memory");
    return r;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2) {
    uintptr_t r;
    asm volatile("syscall" : "=a"(r) : "a"(nr), "D"(a1), "S"(a2) : "rcx", "r11", "memory");
    return r;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    uintptr_t r;
    asm volatile("syscall"
                 : "=a"(r)
                 : "a"(nr), "D"(a1), "S"(a2), "d"(a3)
                 : "rcx", "r11", "memory");
    return r;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5) {
    register uintptr_t r10 asm("r10") = a4;
    register uintptr_t r8 asm("r8") = a5;
    uintptr_t r;
    asm volatile("syscall"
                 : "=a"(r)
                 : "a"(nr), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8)
                 : "rcx", "r11", "memory");
    return r;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5, uintptr_t a6) {
    register uintptr_t r10 asm("r10") = a4;
    register uintptr_t r8 asm("r8") = a5;
    register uintptr_t r9 asm("r9") = a6;
    uintptr_t r;
    asm volatile("syscall"
                 : "=a"(r)
                 : "a"(nr), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8), "r"(r9)
                 : "rcx", "r11", "memory");
    return r;
}

}  // namespace sys
