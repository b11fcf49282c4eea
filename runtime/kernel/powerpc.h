// What 32-bit and 64-bit POWER share: sc. r0 carries the call number;
// the arguments go in r3 to r8, and the result comes back in r3. A failure
// sets the summary-overflow bit of cr0 and leaves the errno in r3 as a
// positive number, which the trap turns into -errno, as on the other
// architectures. The kernel may change r0, r4 to r12, cr0, ctr and xer:
// each trap binds the argument registers it uses as operands that change,
// and names the rest. Both have the same numbers for the calls here but
// mmap and fstat, which each header names.
#pragma once

#if !defined(__powerpc__)
#error "powerpc.h is for another architecture than the compiler's"
#endif

#include <stdint.h>

#include "runtime/kernel/flags.h"

namespace sys {

enum : uintptr_t {
    nr_exit = 1,
    nr_read = 3,
    nr_write = 4,
    nr_open = 5,
    nr_close = 6,
    nr_munmap = 91,
    nr_clock_gettime = 246,
    nr_ppoll = 281,
    nr_socket = 326,
    nr_connect = 328,
    nr_sendto = 335,
    nr_recvfrom = 337,
    nr_getrandom = 359,
};

constexpr bool open_is_openat = false;
constexpr bool mmap_takes_block = false;
constexpr bool size_by_statx = false;

// On failure (cr0.SO set) r3 is negated.
#define SYS_POWERPC_TRAP "sc\n\tbns+ 1f\n\tneg 3, 3\n1:"
#define SYS_POWERPC_CLOBBERS "memory", "cr0", "ctr", "xer", "r9", "r10", "r11", "r12"

inline uintptr_t trap(uintptr_t nr, uintptr_t a1) {
    register uintptr_t r0 asm("r0") = nr;
    register uintptr_t r3 asm("r3") = a1;
    asm volatile(SYS_POWERPC_TRAP
                 : "+r"(r0), "+r"(r3)
                 :
                 : "r4", "r5", "r6", "r7", "r8", SYS_POWERPC_CLOBBERS);
    return r3;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2) {
    register uintptr_t r0 asm("r0") = nr;
    register uintptr_t r3 asm("r3") = a1;
    register uintptr_t r4 asm("r4") = a2;
    asm volatile(SYS_POWERPC_TRAP
                 : "+r"(r0), "+r"(r3), "+r"(r4)
                 :
                 : "r5", "r6", "r7", "r8", SYS_POWERPC_CLOBBERS);
    return r3;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    register uintptr_t r0 asm("r0") = nr;
    register uintptr_t r3 asm("r3") = a1;
    register uintptr_t r4 asm("r4") = a2;
    register uintptr_t r5 asm("r5") = a3;
    asm volatile(SYS_POWERPC_TRAP
                 : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5)
                 :
                 : "r6", "r7", "r8", SYS_POWERPC_CLOBBERS);
    return r3;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5) {
    register uintptr_t r0 asm("r0") = nr;
    register uintptr_t r3 asm("r3") = a1;
    register uintptr_t r4 asm("r4") = a2;
    register uintptr_t r5 asm("r5") = a3;
    register uintptr_t r6 asm("r6") = a4;
    register uintptr_t r7 asm("r7") = a5;
    asm volatile(SYS_POWERPC_TRAP
                 : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6), "+r"(r7)
                 :
                 : "r8", SYS_POWERPC_CLOBBERS);
    return r3;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5, uintptr_t a6) {
    register uintptr_t r0 asm("r0") = nr;
    register uintptr_t r3 asm("r3") = a1;
    register uintptr_t r4 asm("r4") = a2;
    register uintptr_t r5 asm("r5") = a3;
    register uintptr_t r6 asm("r6") = a4;
    register uintptr_t r7 asm("r7") = a5;
    register uintptr_t r8 asm("r8") = a6;
    asm volatile(SYS_POWERPC_TRAP
                 : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6), "+r"(r7), "+r"(r8)
                 :
                 : SYS_POWERPC_CLOBBERS);
    return r3;
}

#undef SYS_POWERPC_TRAP
#undef SYS_POWERPC_CLOBBERS

}  // namespace sys
