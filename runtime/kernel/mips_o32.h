// MIPS o32 (mips, mipsel, mipsisa32r6el): syscall, the call number in v0
// ($2) and the arguments in a0 to a3 ($4 to $7); the fifth and sixth go on
// the stack, 16 and 20 bytes above sp, where the caller's argument area
// would hold them. The result and the failure flag as in mips.h. Below,
// rN names register $N.
#pragma once

#if !(defined(__mips__) && _MIPS_SIM == _ABIO32)
#error "mips_o32.h is for another architecture than the compiler's"
#endif

#include <stddef.h>
#include <stdint.h>

#include "runtime/kernel/mips.h"

static_assert(sizeof(void*) == 4);

namespace sys {

enum : uintptr_t {
    nr_exit = 4001,
    nr_read = 4003,
    nr_write = 4004,
    nr_open = 4005,
    nr_close = 4006,
    nr_munmap = 4091,
    nr_connect = 4170,
    nr_recvfrom = 4176,
    nr_sendto = 4180,
    nr_socket = 4183,
    nr_mmap = 4210,  // mmap2, which counts the offset in 4096-byte units
    nr_fstat = 4215,  // fstat64
    nr_clock_gettime = 4263,
    nr_ppoll = 4302,
    nr_getrandom = 4353,
};

// Not the generic 0100000, which here is O_DIRECT.
constexpr uint32_t o_largefile = 0x2000;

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
    enum : uintptr_t { nr_clock_gettime = 4403, nr_ppoll = 4414 };
    int64_t tv_sec;
    int64_t tv_nsec;
};

// The kernel's struct stat64 for o32, which fstat64 fills: 104 bytes.
struct stat {
    uint8_t before_size[56];
    int64_t st_size;
    uint8_t after_size[40];
};
static_assert(sizeof(stat) == 104 && offsetof(stat, st_size) == 56);

// sp moves down by 32, which keeps its 8-byte alignment and gives a frame
// of which 16 and 20 bytes above the new sp take the stack arguments. A
// stack argument of 0 is stored from the zero register ("rJ" and %z), so
// that no register of the caller's has to be saved to hold it.
inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5) {
    register uintptr_t r2 asm("$2") = nr;
    register uintptr_t r4 asm("$4") = a1;
    register uintptr_t r5 asm("$5") = a2;
    register uintptr_t r6 asm("$6") = a3;
    register uintptr_t r7 asm("$7") = a4;
    asm volatile("addiu $sp, $sp, -32\n\t"
                 "sw %z[a5], 16($sp)\n\t"
                 "syscall\n\t"
                 "addiu $sp, $sp, 32"
                 : "+r"(r2), "+r"(r7)
                 : "r"(r4), "r"(r5), "r"(r6), [a5] "rJ"(a5)
                 : "$8", "$9", SYS_MIPS_CLOBBERS);
    return outcome(r2, r7);
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5, uintptr_t a6) {
    register uintptr_t r2 asm("$2") = nr;
    register uintptr_t r4 asm("$4") = a1;
    register uintptr_t r5 asm("$5") = a2;
    register uintptr_t r6 asm("$6") = a3;
    register uintptr_t r7 asm("$7") = a4;
    asm volatile("addiu $sp, $sp, -32\n\t"
                 "sw %z[a5], 16($sp)\n\t"
                 "sw %z[a6], 20($sp)\n\t"
                 "syscall\n\t"
                 "addiu $sp, $sp, 32"
                 : "+r"(r2), "+r"(r7)
                 : "r"(r4), "r"(r5), "r"(r6), [a5] "rJ"(a5), [a6] "rJ"(a6)
                 : "$8", "$9", SYS_MIPS_CLOBBERS);
    return outcome(r2, r7);
}

}  // namespace sys
