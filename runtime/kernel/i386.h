// i386: int 0x80. eax carries the call number in and the result out; the
// arguments go in ebx, ecx, edx, esi, edi and ebp, in that order.
#pragma once

#if !(defined(__i386__))
#error "i386.h is for another architecture than the compiler's"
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
    nr_mmap = 192,  // mmap2, which counts the offset in pages
    nr_fstat = 197,  // fstat64
    nr_clock_gettime = 265,
    nr_ppoll = 309,
    nr_getrandom = 355,
    nr_socket = 359,
    nr_connect = 362,
    nr_sendto = 369,
    nr_recvfrom = 371,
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

// The kernel's struct stat64, which fstat64 fills: packed, 96 bytes.
struct stat {
    uint8_t before_size[44];
    int64_t st_size;
    uint8_t after_size[44];
} __attribute__((packed));
static_assert(sizeof(stat) == 96 && offsetof(stat, st_size) == 44);

inline uintptr_t trap(uintptr_t nr, uintptr_t a1) {
    uintptr_t r;
    asm volatile("int $0x80" : "=a"(r) : "a"(nr), "b"(a1) : "memory");
    return r;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2) {
    uintptr_t r;
    asm volatile("int $0x80" : "=a"(r) : "a"(nr), "b"(a1), "c"(a2) : "memory");
    return r;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    uintptr_t r;
    asm volatile("int $0x80" : "=a"(r) : "a"(nr), "b"(a1), "c"(a2), "d"(a3) : "memory");
    return r;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5) {
    uintptr_t r;
    asm volatile("int $0x80"
                 : "=a"(r)
                 : "a"(nr), "b"(a1), "c"(a2), "d"(a3), "S"(a4), "D"(a5)
                 : "memory");
    return r;
}

// ebp may be the compiler's frame pointer, so it cannot be an operand: the
// sixth argument is pushed first (before esp moves, so a stack operand is
// still read right), then ebp is saved and loaded from that slot. With no
// register left, the argument must be a constant or lie in memory.
inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5, uintptr_t a6) {
#define SYS_I386_TRAP6(constraint, value)                                              \
    asm volatile(                                                                      \
        "pushl %[a6]\n\t"                                                              \
        "pushl %%ebp\n\t"                                                              \
        "movl 4(%%esp), %%ebp\n\t"                                                     \
        "int $0x80\n\t"                                                                \
        "popl %%ebp\n\t"                                                               \
        "addl $4, %%esp"                                                               \
        : "=a"(r)                                                                      \
        : "a"(nr), "b"(a1), "c"(a2), "d"(a3), "S"(a4), "D"(a5), [a6] constraint(value) \
        : "memory")
    uintptr_t r;
    if (__builtin_constant_p(a6)) {
        SYS_I386_TRAP6("i", a6);
    } else {
        uintptr_t sixth = a6;
        SYS_I386_TRAP6("m", sixth);
    }
#undef SYS_I386_TRAP6
    return r;
}

}  // namespace sys
