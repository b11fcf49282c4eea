// MIPS n64 (mips64el, mips64, mipsisa64r6el): syscall, the call number in
// v0 ($2) and the arguments in a0 to a5 ($4 to $9). The result and the
// failure flag as in mips.h. Below, rN names register $N.
#pragma once

#if !(defined(__mips__) && _MIPS_SIM == _ABI64)
#error "mips_n64.h is for another architecture than the compiler's"
#endif

#include <stddef.h>
#include <stdint.h>

#include "runtime/kernel/mips.h"

static_assert(sizeof(void*) == 8);

namespace sys {

enum : uintptr_t {
    nr_read = 5000,
    nr_write = 5001,
    nr_open = 5002,
    nr_close = 5003,
    nr_fstat = 5005,
    nr_mmap = 5009,  // counts the offset in bytes
    nr_munmap = 5011,
    nr_socket = 5040,
    nr_connect = 5041,
    nr_sendto = 5043,
    nr_recvfrom = 5044,
    nr_exit = 5058,
    nr_clock_gettime = 5222,
    nr_ppoll = 5261,
    nr_getrandom = 5313,
};

constexpr uint32_t o_largefile = 0;  // implied: every file is large here
constexpr bool has_time64_calls = false;  // its calls take a 64-bit time already

struct timespec {
    int64_t tv_sec;
    int64_t tv_nsec;
};

// The kernel's struct stat for n64, its own layout: 104 bytes.
struct stat {
    uint8_t before_size[56];
    int64_t st_size;
    uint8_t after_size[40];
};
static_assert(sizeof(stat) == 104 && offsetof(stat, st_size) == 56);

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5) {
    register uintptr_t r2 asm("$2") = nr;
    register uintptr_t r4 asm("$4") = a1;
    register uintptr_t r5 asm("$5") = a2;
    register uintptr_t r6 asm("$6") = a3;
    register uintptr_t r7 asm("$7") = a4;
    register uintptr_t r8 asm("$8") = a5;
    asm volatile("syscall"
                 : "+r"(r2), "+r"(r7), "+r"(r8)
                 : "r"(r4), "r"(r5), "r"(r6)
                 : "$9", SYS_MIPS_CLOBBERS);
    return outcome(r2, r7);
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5, uintptr_t a6) {
    register uintptr_t r2 asm("$2") = nr;
    register uintptr_t r4 asm("$4") = a1;
    register uintptr_t r5 asm("$5") = a2;
    register uintptr_t r6 asm("$6") = a3;
    register uintptr_t r7 asm("$7") = a4;
    register uintptr_t r8 asm("$8") = a5;
    register uintptr_t r9 asm("$9") = a6;
    asm volatile("syscall"
                 : "+r"(r2), "+r"(r7), "+r"(r8), "+r"(r9)
                 : "r"(r4), "r"(r5), "r"(r6)
                 : SYS_MIPS_CLOBBERS);
    return outcome(r2, r7);
}

}  // namespace sys
