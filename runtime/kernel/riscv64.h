// RISC-V 64: ecall. a7 carries the call number; the arguments go in a0 to
// a5, and the result comes back in a0. Below, rN names register aN.
#pragma once

#if !(defined(__riscv) && __riscv_xlen == 64)
#error "riscv64.h is for another architecture than the compiler's"
#endif

#include <stdint.h>

#include "runtime/kernel/generic.h"

// Enters the Linux kernel on 64-bit RISC-V through one trap overload per argument count, and pairs
// with the generic call table the number and record that yield a file's size. Each overload loads
// its registers, executes ecall and returns a0 untouched, so a failure arrives as -errno: EINTR,
// 4, comes back as 2^64 - 4.
static_assert(sizeof(void*) == 8);

namespace sys {

// The size from fstat, in the generic struct stat.
enum : uintptr_t { nr_fstat = 80 };
// Must agree with nr_fstat and stat: statx takes other arguments and fills another record.
constexpr bool size_by_statx = false;
using stat = fstat_record;

inline uintptr_t trap(uintptr_t nr, uintptr_t a1) {
    // Nothing that could call a function may come between these bindings and the ecall, since a
    // call may overwrite the argument registers.
    register uintptr_t r7 asm("a7") = nr;
    register uintptr_t r0 asm("a0") = a1;
    // The memory clobber makes buffers passed as integers current before the call and reread after
    // it. Linux preserves the registers other than a0, so none is listed.
    asm volatile("ecall" : "+r"(r0) : "r"(r7) : "memory");
    return r0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2) {
    register uintptr_t r7 asm("a7") = nr;
    register uintptr_t r0 asm("a0") = a1;
    register uintptr_t r1 asm("a1") = a2;
    asm volatile("ecall" : "+r"(r0) : "r"(r7), "r"(r1) : "memory");
    return r0;
}

// Registers beyond a2 are left unset, so a call that reads a fourth argument needs a longer
// overload.
inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    register uintptr_t r7 asm("a7") = nr;
    register uintptr_t r0 asm("a0") = a1;
    register uintptr_t r1 asm("a1") = a2;
    register uintptr_t r2 asm("a2") = a3;
    asm volatile("ecall" : "+r"(r0) : "r"(r7), "r"(r1), "r"(r2) : "memory");
    return r0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5) {
    register uintptr_t r7 asm("a7") = nr;
    register uintptr_t r0 asm("a0") = a1;
    register uintptr_t r1 asm("a1") = a2;
    register uintptr_t r2 asm("a2") = a3;
    register uintptr_t r3 asm("a3") = a4;
    register uintptr_t r4 asm("a4") = a5;
    asm volatile("ecall" : "+r"(r0) : "r"(r7), "r"(r1), "r"(r2), "r"(r3), "r"(r4) : "memory");
    return r0;
}

// For mmap, a6 is the offset and travels in register a5.
inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5, uintptr_t a6) {
    register uintptr_t r7 asm("a7") = nr;
    register uintptr_t r0 asm("a0") = a1;
    register uintptr_t r1 asm("a1") = a2;
    register uintptr_t r2 asm("a2") = a3;
    register uintptr_t r3 asm("a3") = a4;
    register uintptr_t r4 asm("a4") = a5;
    register uintptr_t r5 asm("a5") = a6;
    asm volatile("ecall"
                 : "+r"(r0)
                 : "r"(r7), "r"(r1), "r"(r2), "r"(r3), "r"(r4), "r"(r5)
                 : "memory");
    return r0;
}

}  // namespace sys
