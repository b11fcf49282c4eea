// 32-bit ARM, EABI (armhf and armel): svc #0. r7 carries the call
// number; the arguments go in r0 to r5, and the result comes back in r0.
// In Thumb code (armhf) r7 is also the frame pointer, which the compiler
// may not give up: so there r7 is saved on the stack around the trap and
// loaded there, never bound as an operand. In ARM state (armel) the frame
// pointer is r11, and the call number is bound to r7 like any argument.
#pragma once

#if !(defined(__arm__))
#error "arm.h is for another architecture than the compiler's"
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
    nr_clock_gettime = 263,
    nr_socket = 281,
    nr_connect = 283,
    nr_sendto = 290,
    nr_recvfrom = 292,
    nr_ppoll = 336,
    nr_getrandom = 384,
};

constexpr bool open_is_openat = false;
constexpr bool mmap_takes_block = false;
constexpr bool size_by_statx = false;
// Not i386's 0100000, which here is O_NOFOLLOW.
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

// The kernel's struct stat64 for ARM, which fstat64 fills: not packed as
// i386's, so 104 bytes with st_size at 48.
struct stat {
    uint8_t before_size[48];
    int64_t st_size;
    uint8_t after_size[48];
};
static_assert(sizeof(stat) == 104 && offsetof(stat, st_size) == 48);

#if defined(__thumb__)
#define SYS_ARM_TRAP "push {r7}\n\tmov r7, %[nr]\n\tsvc #0\n\tpop {r7}"
#define SYS_ARM_NUMBER(nr) const uintptr_t number = nr
#else
#define SYS_ARM_TRAP "svc #0"
#define SYS_ARM_NUMBER(nr) register uintptr_t number asm("r7") = nr
#endif

inline uintptr_t trap(uintptr_t nr, uintptr_t a1) {
    SYS_ARM_NUMBER(nr);
    register uintptr_t r0 asm("r0") = a1;
    asm volatile(SYS_ARM_TRAP : "+r"(r0) : [nr] "r"(number) : "memory");
    return r0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2) {
    SYS_ARM_NUMBER(nr);
    register uintptr_t r0 asm("r0") = a1;
    register uintptr_t r1 asm("r1") = a2;
    asm volatile(SYS_ARM_TRAP : "+r"(r0) : [nr] "r"(number), "r"(r1) : "memory");
    return r0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    SYS_ARM_NUMBER(nr);
    register uintptr_t r0 asm("r0") = a1;
    register uintptr_t r1 asm("r1") = a2;
    register uintptr_t r2 asm("r2") = a3;
    asm volatile(SYS_ARM_TRAP : "+r"(r0) : [nr] "r"(number), "r"(r1), "r"(r2) : "memory");
    return r0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5) {
    SYS_ARM_NUMBER(nr);
    register uintptr_t r0 asm("r0") = a1;
    register uintptr_t r1 asm("r1") = a2;
    register uintptr_t r2 asm("r2") = a3;
    register uintptr_t r3 asm("r3") = a4;
    register uintptr_t r4 asm("r4") = a5;
    asm volatile(SYS_ARM_TRAP
                 : "+r"(r0)
                 : [nr] "r"(number), "r"(r1), "r"(r2), "r"(r3), "r"(r4)
                 : "memory");
    return r0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5, uintptr_t a6) {
    SYS_ARM_NUMBER(nr);
    register uintptr_t r0 asm("r0") = a1;
    register uintptr_t r1 asm("r1") = a2;
    register uintptr_t r2 asm("r2") = a3;
    register uintptr_t r3 asm("r3") = a4;
    register uintptr_t r4 asm("r4") = a5;
    register uintptr_t r5 asm("r5") = a6;
    asm volatile(SYS_ARM_TRAP
                 : "+r"(r0)
                 : [nr] "r"(number), "r"(r1), "r"(r2), "r"(r3), "r"(r4), "r"(r5)
                 : "memory");
    return r0;
}

#undef SYS_ARM_TRAP
#undef SYS_ARM_NUMBER

}  // namespace sys
