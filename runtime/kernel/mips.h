// What the two MIPS ABIs here, o32 and n64, share in every release of the
// architecture: the older flag values that MIPS keeps, and the way a call
// reports failure. syscall takes the call number in v0 and gives the
// result back there, with a3 set when the call failed and v0 then holding
// the errno as a positive number.
#pragma once

#include <stdint.h>

// Besides v0 and a3, the kernel may change at, v1, the temporaries t0 to
// t9 ($8 to $15, $24, $25), and before release 6 hi and lo, which release
// 6 no longer has (the compiler refuses them there); n64 passes its fifth
// and sixth arguments in $8 and $9, which its traps bind as operands
// instead.
#if __mips_isa_rev >= 6
#define SYS_MIPS_CLOBBERS \
    "memory", "$1", "$3", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25"
#else
#define SYS_MIPS_CLOBBERS \
    "memory", "$1", "$3", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo"
#endif

namespace sys {

constexpr uint32_t map_anonymous = 0x800;
constexpr uint32_t sock_dgram = 1;
constexpr uint32_t sock_stream = 2;
constexpr uint32_t sock_nonblock = 0x80;  // O_NONBLOCK

// MIPS renumbers the errno values from 35 on, ENOSYS among them.
constexpr uint32_t eagain = 11;
constexpr uint32_t eintr = 4;
constexpr uint32_t enosys = 89;

constexpr bool open_is_openat = false;
constexpr bool mmap_takes_block = false;
constexpr bool size_by_statx = false;

// A failure becomes -errno, as on the other architectures.
inline uintptr_t outcome(uintptr_t v0, uintptr_t a3) { return a3 != 0 ? -v0 : v0; }

// The traps of up to three arguments, the same in both ABIs. Below, rN
// names register $N.
inline uintptr_t trap(uintptr_t nr, uintptr_t a1) {
    register uintptr_t r2 asm("$2") = nr;
    register uintptr_t r4 asm("$4") = a1;
    register uintptr_t r7 asm("$7");
    asm volatile("syscall" : "+r"(r2), "=r"(r7) : "r"(r4) : "$8", "$9", SYS_MIPS_CLOBBERS);
    return outcome(r2, r7);
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2) {
    register uintptr_t r2 asm("$2") = nr;
    register uintptr_t r4 asm("$4") = a1;
    register uintptr_t r5 asm("$5") = a2;
    register uintptr_t r7 asm("$7");
    asm volatile("syscall"
                 : "+r"(r2), "=r"(r7)
                 : "r"(r4), "r"(r5)
                 : "$8", "$9", SYS_MIPS_CLOBBERS);
    return outcome(r2, r7);
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    register uintptr_t r2 asm("$2") = nr;
    register uintptr_t r4 asm("$4") = a1;
    register uintptr_t r5 asm("$5") = a2;
    register uintptr_t r6 asm("$6") = a3;
    register uintptr_t r7 asm("$7");
    asm volatile("syscall"
                 : "+r"(r2), "=r"(r7)
                 : "r"(r4), "r"(r5), "r"(r6)
                 : "$8", "$9", SYS_MIPS_CLOBBERS);
    return outcome(r2, r7);
}

}  // namespace sys

