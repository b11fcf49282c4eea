// AArch64: svc #0. x8 carries the call number; the arguments go in x0 to
// x5, and the result comes back in x0.
#pragma once

#if !(defined(__aarch64__))
#error "aarch64.h is for another architecture than the compiler's"
#endif

#include <stdint.h>

#include "runtime/kernel/generic.h"

// Each trap overload loads the call number and its arguments into fixed registers, enters the
// kernel once and hands back the raw result, which sys::failed tests for -errno. The wrappers in
// runtime/kernel.h pick an overload by how many arguments they pass.
static_assert(sizeof(void*) == 8);

namespace sys {

// The size from fstat, in the generic struct stat.
enum : uintptr_t { nr_fstat = 80 };
// Sends sys::fstat down its two-argument branch, so nr_fstat, this flag and the stat alias must
// change together.
constexpr bool size_by_statx = false;
using stat = fstat_record;

inline uintptr_t trap(uintptr_t nr, uintptr_t a1) {
    register uintptr_t x8 asm("x8") = nr;
    register uintptr_t x0 asm("x0") = a1;
    // x0 is bound as read and written, since the result replaces the first argument. The memory
    // clobber makes the compiler store buffers before the call and reload them after it; volatile
    // keeps calls whose result is ignored.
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

// openat comes here too: at_fdcwd, path and flags, with no mode, which the kernel reads only when
// creating a file.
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

// For mmap, x4 holds the descriptor -1 and x5 the offset 0.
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
