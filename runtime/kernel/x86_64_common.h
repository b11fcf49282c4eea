// What x86-64's two ABIs here share, the 64-bit one (x86_64.h) and x32
// (x32.h): the kernel's structures and flags, and syscall. rax carries the
// call number in and the result out; the arguments go in rdi, rsi, rdx,
// r10, r8 and r9. The instruction itself overwrites rcx (with the return
// address) and r11 (with the flags). The kernel reads whole registers, so
// the traps take 64-bit words: x32's 32-bit ones arrive zero-extended, as
// its kernel wants them.
#pragma once

#if !(defined(__x86_64__))
#error "x86_64_common.h is for another architecture than the compiler's"
#endif

#include <stddef.h>
#include <stdint.h>

#include "runtime/kernel/flags.h"

namespace sys {

constexpr bool open_is_openat = false;
constexpr bool mmap_takes_block = false;
constexpr bool size_by_statx = false;
constexpr uint32_t o_largefile = 0;  // implied: every file is large here
constexpr bool has_time64_calls = false;  // its calls take a 64-bit time already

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

inline uintptr_t trap(uint64_t nr, uint64_t a1) {
    uint64_t r;
    asm volatile("syscall" : "=a"(r) : "a"(nr), "D"(a1) : "rcx", "r11", "memory");
    return r;
}

inline uintptr_t trap(uint64_t nr, uint64_t a1, uint64_t a2) {
    uint64_t r;
    asm volatile("syscall" : "=a"(r) : "a"(nr), "D"(a1), "S"(a2) : "rcx", "r11", "memory");
    return r;
}

inline uintptr_t trap(uint64_t nr, uint64_t a1, uint64_t a2, uint64_t a3) {
    uint64_t r;
    asm volatile("syscall"
                 : "=a"(r)
                 : "a"(nr), "D"(a1), "S"(a2), "d"(a3)
                 : "rcx", "r11", "memory");
    return r;
}

inline uintptr_t trap(uint64_t nr, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                      uint64_t a5) {
    register uint64_t r10 asm("r10") = a4;
    register uint64_t r8 asm("r8") = a5;
    uint64_t r;
    asm volatile("syscall"
                 : "=a"(r)
                 : "a"(nr), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8)
                 : "rcx", "r11", "memory");
    return r;
}

inline uintptr_t trap(uint64_t nr, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                      uint64_t a5, uint64_t a6) {
    register uint64_t r10 asm("r10") = a4;
    register uint64_t r8 asm("r8") = a5;
    register uint64_t r9 asm("r9") = a6;
    uint64_t r;
    asm volatile("syscall"
                 : "=a"(r)
                 : "a"(nr), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8), "r"(r9)
                 : "rcx", "r11", "memory");
    return r;
}

}  // namespace sys
