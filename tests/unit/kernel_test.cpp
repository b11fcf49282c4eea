// x86-64's traps, compiled with optimisation (see CMakeLists.txt), so
// that the compiler keeps values in registers across them as it would in
// the programs.
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/kernel.h"

// Eleven values held in registers across a trap: with the registers that
// the trap itself takes, all fifteen of x86-64's, rcx and r11 among them,
// which the syscall instruction overwrites. Unless the trap says so, the
// compiler keeps two of the values there.
[[gnu::noinline]] uint64_t sum_across_a_trap(uint64_t seed) {
    uint64_t v0 = seed + 1, v1 = seed * 3, v2 = seed ^ 0x55, v3 = seed << 3, v4 = seed - 7,
             v5 = ~seed, v6 = seed * seed, v7 = seed + 99, v8 = seed >> 2, v9 = seed * 7,
             v10 = seed ^ 0xff00;
    asm volatile("" : "+r"(v0), "+r"(v1), "+r"(v2), "+r"(v3), "+r"(v4), "+r"(v5), "+r"(v6),
                      "+r"(v7), "+r"(v8), "+r"(v9), "+r"(v10));
    sys::write(-1, nullptr, 0);  // fails at once: no such descriptor
    return v0 + 2 * v1 + 3 * v2 + 5 * v3 + 7 * v4 + 11 * v5 + 13 * v6 + 17 * v7 + 19 * v8 +
           23 * v9 + 29 * v10;
}

TEST(Kernel, TrapKeepsEveryRegisterItDoesNotName) {
    const uint64_t seed = 0x0123456789abcdef;
    const uint64_t expected = (seed + 1) + 2 * (seed * 3) + 3 * (seed ^ 0x55) + 5 * (seed << 3) +
                              7 * (seed - 7) + 11 * ~seed + 13 * (seed * seed) + 17 * (seed + 99) +
                              19 * (seed >> 2) + 23 * (seed * 7) + 29 * (seed ^ 0xff00);
    EXPECT_EQ(sum_across_a_trap(seed), expected);
}
