// 64-bit POWER, little-endian with ELFv2 (ppc64el) or big-endian with
// ELFv1 (ppc64): the trap and the calls as in powerpc.h. The kernel's
// interface is the same in both; ELFv1's entry point is a function
// descriptor, which the kernel reads for the code address and the TOC.
#pragma once

#if !defined(__powerpc64__)
#error "powerpc64.h is for another architecture than the compiler's"
#endif

#include <stddef.h>
#include <stdint.h>

#include "runtime/kernel/powerpc.h"

static_assert(sizeof(void*) == 8);

namespace sys {

enum : uintptr_t {
    nr_mmap = 90,  // counts the offset in bytes
    nr_fstat = 108,
};

constexpr uint32_t o_largefile = 0;  // implied: every file is large here
constexpr bool has_time64_calls = false;  // its calls take a 64-bit time already

struct timespec {
    int64_t tv_sec;
    int64_t tv_nsec;
};

// The kernel's struct stat for 64-bit POWER, which fstat fills: 144 bytes.
struct stat {
    uint8_t before_size[48];
    int64_t st_size;
    uint8_t after_size[88];
};
static_assert(sizeof(stat) == 144 && offsetof(stat, st_size) == 48);

}  // namespace sys
