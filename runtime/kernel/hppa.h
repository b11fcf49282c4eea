// PA-RISC (hppa), 32-bit: ble 0x100(%sr2, %r0), a call into the kernel's
// gateway page. r20 carries the call number; the arguments go in r26 down
// to r21, and the result comes back in r28, -errno on failure. The
// branch has a delay slot, whose instruction runs before the gateway's
// first: the traps set r20 there, from the call number as ldi's 14-bit
// immediate, so that it takes no instruction of its own. The kernel may
// change r1, r2, r29 and r31 (which the branch sets to the return
// address); the traps take r19, r20 and the argument registers, bound as
// operands, for changed too.
#pragma once

#if !(defined(__hppa__) && !defined(__LP64__))
#error "hppa.h is for another architecture than the compiler's"
#endif

#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(void*) == 4);

#define SYS_HPPA_TRAP "ble 0x100(%%sr2, %%r0)\n\tldi %[nr], %%r20"
#define SYS_HPPA_CLOBBERS "memory", "r1", "r2", "r19", "r20", "r29", "r31"

namespace sys {

enum : uintptr_t {
    nr_exit = 1,
    nr_read = 3,
    nr_write = 4,
    nr_open = 5,
    nr_close = 6,
    nr_socket = 17,
    nr_connect = 31,
    nr_sendto = 82,
    nr_mmap = 89,  // mmap2, which counts the offset in 4096-byte units
    nr_munmap = 91,
    nr_fstat = 112,  // fstat64
    nr_recvfrom = 123,
    nr_clock_gettime = 256,
    nr_ppoll = 274,
    nr_getrandom = 339,
};

constexpr bool open_is_openat = false;
constexpr bool mmap_takes_block = false;
constexpr bool size_by_statx = false;

// Values of its own, from HP-UX: not i386's O_LARGEFILE (0100000), nor
// the generic MAP_ANONYMOUS and SOCK_NONBLOCK.
constexpr uint32_t o_largefile = 04000;
constexpr uint32_t map_anonymous = 0x10;
constexpr uint32_t sock_stream = 1;
constexpr uint32_t sock_dgram = 2;
constexpr uint32_t sock_nonblock = 0x40000000;  // not O_NONBLOCK, which is 0200000 here

constexpr uint32_t eagain = 11;
constexpr uint32_t eintr = 4;
constexpr uint32_t enosys = 251;  // not the generic 38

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

// The kernel's struct stat64 for PA-RISC, which fstat64 fills: 104 bytes.
struct stat {
    uint8_t before_size[48];
    int64_t st_size;
    uint8_t after_size[48];
};
static_assert(sizeof(stat) == 104 && offsetof(stat, st_size) == 48);

inline uintptr_t trap(uintptr_t nr, uintptr_t a1) {
    register uintptr_t r26 asm("r26") = a1;
    register uintptr_t r28 asm("r28");
    asm volatile(SYS_HPPA_TRAP
                 : "=r"(r28), "+r"(r26)
                 : [nr] "J"(nr)
                 : "r21", "r22", "r23", "r24", "r25", SYS_HPPA_CLOBBERS);
    return r28;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2) {
    register uintptr_t r26 asm("r26") = a1;
    register uintptr_t r25 asm("r25") = a2;
    register uintptr_t r28 asm("r28");
    asm volatile(SYS_HPPA_TRAP
                 : "=r"(r28), "+r"(r26), "+r"(r25)
                 : [nr] "J"(nr)
                 : "r21", "r22", "r23", "r24", SYS_HPPA_CLOBBERS);
    return r28;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    register uintptr_t r26 asm("r26") = a1;
    register uintptr_t r25 asm("r25") = a2;
    register uintptr_t r24 asm("r24") = a3;
    register uintptr_t r28 asm("r28");
    asm volatile(SYS_HPPA_TRAP
                 : "=r"(r28), "+r"(r26), "+r"(r25), "+r"(r24)
                 : [nr] "J"(nr)
                 : "r21", "r22", "r23", SYS_HPPA_CLOBBERS);
    return r28;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5) {
    register uintptr_t r26 asm("r26") = a1;
    register uintptr_t r25 asm("r25") = a2;
    register uintptr_t r24 asm("r24") = a3;
    register uintptr_t r23 asm("r23") = a4;
    register uintptr_t r22 asm("r22") = a5;
    register uintptr_t r28 asm("r28");
    asm volatile(SYS_HPPA_TRAP
                 : "=r"(r28), "+r"(r26), "+r"(r25), "+r"(r24), "+r"(r23), "+r"(r22)
                 : [nr] "J"(nr)
                 : "r21", SYS_HPPA_CLOBBERS);
    return r28;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5, uintptr_t a6) {
    register uintptr_t r26 asm("r26") = a1;
    register uintptr_t r25 asm("r25") = a2;
    register uintptr_t r24 asm("r24") = a3;
    register uintptr_t r23 asm("r23") = a4;
    register uintptr_t r22 asm("r22") = a5;
    register uintptr_t r21 asm("r21") = a6;
    register uintptr_t r28 asm("r28");
    asm volatile(SYS_HPPA_TRAP
                 : "=r"(r28), "+r"(r26), "+r"(r25), "+r"(r24), "+r"(r23), "+r"(r22),
                   "+r"(r21)
                 : [nr] "J"(nr)
                 : SYS_HPPA_CLOBBERS);
    return r28;
}

}  // namespace sys

#undef SYS_HPPA_TRAP
#undef SYS_HPPA_CLOBBERS
