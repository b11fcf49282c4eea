// LoongArch64, lp64d (loong64): syscall 0. a7 carries the call number; the
// arguments go in a0 to a5, and the result comes back in a0. The kernel
// may change the temporaries t0 to t8. The generic call table, but the
// size comes from statx: kernels before Linux 6.11 have neither fstat nor
// newfstatat, and statx is in every one.
#pragma once

#if !(defined(__loongarch__) && defined(__loongarch_lp64))
#error "loong64.h is for another architecture than the compiler's"
#endif

#include <stdint.h>

#include "runtime/kernel/generic.h"

static_assert(sizeof(void*) == 8);

namespace sys {

enum : uintptr_t { nr_fstat = 291 };  // statx
constexpr bool size_by_statx = true;
using stat = statx_record;

#define SYS_LOONGARCH_CLOBBERS \
    "memory", "$t0", "$t1", "$t2", "$t3", "$t4", "$t5", "$t6", "$t7", "$t8"

inline uintptr_t trap(uintptr_t nr, uintptr_t a1) {
    register uintptr_t r7 asm("$a7") = nr;
    register uintptr_t r0 asm("$a0") = a1;
    asm volatile("syscall 0" : "+r"(r0) : "r"(r7) : SYS_LOONGARCH_CLOBBERS);
    return r0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2) {
    register uintptr_t r7 asm("$a7") = nr;
    register uintptr_t r0 asm("$a0") = a1;
    register uintptr_t r1 asm("$a1") = a2;
    asm volatile("syscall 0" : "+r"(r0) : "r"(r7), "r"(r1) : SYS_LOONGARCH_CLOBBERS);
    return r0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    register uintptr_t r7 asm("$a7") = nr;
    register uintptr_t r0 asm("$a0") = a1;
    register uintptr_t r1 asm("$a1") = a2;
    register uintptr_t r2 asm("$a2") = a3;
    asm volatile("syscall 0" : "+r"(r0) : "r"(r7), "r"(r1), "r"(r2) : SYS_LOONGARCH_CLOBBERS);
    return r0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5) {
    register uintptr_t r7 asm("$a7") = nr;
    register uintptr_t r0 asm("$a0") = a1;
    register uintptr_t r1 asm("$a1") = a2;
    register uintptr_t r2 asm("$a2") = a3;
    register uintptr_t r3 asm("$a3") = a4;
    register uintptr_t r4 asm("$a4") = a5;
    asm volatile("syscall 0"
                 : "+r"(r0)
                 : "r"(r7), "r"(r1), "r"(r2), "r"(r3), "r"(r4)
                 : SYS_LOONGARCH_CLOBBERS);
    return r0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5, uintptr_t a6) {
    register uintptr_t r7 asm("$a7") = nr;
    register uintptr_t r0 asm("$a0") = a1;
    register uintptr_t r1 asm("$a1") = a2;
    register uintptr_t r2 asm("$a2") = a3;
    register uintptr_t r3 asm("$a3") = a4;
    register uintptr_t r4 asm("$a4") = a5;
    register uintptr_t r5 asm("$a5") = a6;
    asm volatile("syscall 0"
                 : "+r"(r0)
                 : "r"(r7), "r"(r1), "r"(r2), "r"(r3), "r"(r4), "r"(r5)
                 : SYS_LOONGARCH_CLOBBERS);
    return r0;
}

#undef SYS_LOONGARCH_CLOBBERS

}  // namespace sys
