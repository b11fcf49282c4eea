// Alpha: callsys. v0 ($0) carries the call number in and the result out;
// the arguments go in a0 to a5 ($16 to $21). The kernel sets a3 ($19)
// when the call failed, and v0 then holds the errno as a positive number,
// which the trap turns into -errno, as on the other architectures. It may
// change the temporaries $1 to $8 and $22 to $25, at ($28), pv ($27) and
// the argument registers, which each trap binds as operands that change.
#pragma once

#if !(defined(__alpha__))
#error "alpha.h is for another architecture than the compiler's"
#endif

#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(void*) == 8);

#define SYS_ALPHA_CLOBBERS                                                                    \
    "memory", "$1", "$2", "$3", "$4", "$5", "$6", "$7", "$8", "$22", "$23", "$24", "$25", \
        "$27", "$28"

namespace sys {

enum : uintptr_t {
    nr_exit = 1,
    nr_read = 3,
    nr_write = 4,
    nr_close = 6,
    nr_open = 45,
    nr_mmap = 71,  // counts the offset in bytes
    nr_munmap = 73,
    nr_socket = 97,
    nr_connect = 98,
    nr_recvfrom = 125,
    nr_sendto = 133,
    nr_clock_gettime = 420,
    nr_fstat = 427,  // fstat64
    nr_ppoll = 464,
    nr_getrandom = 511,
};

constexpr bool open_is_openat = false;
constexpr bool mmap_takes_block = false;
constexpr bool size_by_statx = false;
constexpr uint32_t o_largefile = 0;  // implied: every file is large here
constexpr bool has_time64_calls = false;  // its calls take a 64-bit time already

// Alpha keeps some values of its own, from OSF/1.
constexpr uint32_t map_anonymous = 0x10;
constexpr uint32_t sock_stream = 1;
constexpr uint32_t sock_dgram = 2;
constexpr uint32_t sock_nonblock = 0x40000000;  // not O_NONBLOCK, which is 04 here

// EAGAIN is 35 here, where 11 is EDEADLK.
constexpr uint32_t eagain = 35;
constexpr uint32_t eintr = 4;
constexpr uint32_t enosys = 78;

struct timespec {
    int64_t tv_sec;
    int64_t tv_nsec;
};

// The kernel's struct stat64 for Alpha, which fstat64 fills: 136 bytes.
// (Its fstat's struct stat has a 32-bit inode number, and fails where the
// file's does not fit.)
struct stat {
    uint8_t before_size[24];
    int64_t st_size;
    uint8_t after_size[104];
};
static_assert(sizeof(stat) == 136 && offsetof(stat, st_size) == 24);

// A failure becomes -errno.
inline uintptr_t outcome(uintptr_t v0, uintptr_t a3) { return a3 != 0 ? -v0 : v0; }

// Below, rN names register $N.
inline uintptr_t trap(uintptr_t nr, uintptr_t a1) {
    register uintptr_t r0 asm("$0") = nr;
    register uintptr_t r16 asm("$16") = a1;
    register uintptr_t r19 asm("$19");
    asm volatile("callsys"
                 : "+r"(r0), "+r"(r16), "=r"(r19)
                 :
                 : "$17", "$18", "$20", "$21", SYS_ALPHA_CLOBBERS);
    return outcome(r0, r19);
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2) {
    register uintptr_t r0 asm("$0") = nr;
    register uintptr_t r16 asm("$16") = a1;
    register uintptr_t r17 asm("$17") = a2;
    register uintptr_t r19 asm("$19");
    asm volatile("callsys"
                 : "+r"(r0), "+r"(r16), "+r"(r17), "=r"(r19)
                 :
                 : "$18", "$20", "$21", SYS_ALPHA_CLOBBERS);
    return outcome(r0, r19);
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    register uintptr_t r0 asm("$0") = nr;
    register uintptr_t r16 asm("$16") = a1;
    register uintptr_t r17 asm("$17") = a2;
    register uintptr_t r18 asm("$18") = a3;
    register uintptr_t r19 asm("$19");
    asm volatile("callsys"
                 : "+r"(r0), "+r"(r16), "+r"(r17), "+r"(r18), "=r"(r19)
                 :
                 : "$20", "$21", SYS_ALPHA_CLOBBERS);
    return outcome(r0, r19);
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5) {
    register uintptr_t r0 asm("$0") = nr;
    register uintptr_t r16 asm("$16") = a1;
    register uintptr_t r17 asm("$17") = a2;
    register uintptr_t r18 asm("$18") = a3;
    register uintptr_t r19 asm("$19") = a4;
    register uintptr_t r20 asm("$20") = a5;
    asm volatile("callsys"
                 : "+r"(r0), "+r"(r16), "+r"(r17), "+r"(r18), "+r"(r19), "+r"(r20)
                 :
                 : "$21", SYS_ALPHA_CLOBBERS);
    return outcome(r0, r19);
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5, uintptr_t a6) {
    register uintptr_t r0 asm("$0") = nr;
    register uintptr_t r16 asm("$16") = a1;
    register uintptr_t r17 asm("$17") = a2;
    register uintptr_t r18 asm("$18") = a3;
    register uintptr_t r19 asm("$19") = a4;
    register uintptr_t r20 asm("$20") = a5;
    register uintptr_t r21 asm("$21") = a6;
    asm volatile("callsys"
                 : "+r"(r0), "+r"(r16), "+r"(r17), "+r"(r18), "+r"(r19), "+r"(r20), "+r"(r21)
                 :
                 : SYS_ALPHA_CLOBBERS);
    return outcome(r0, r19);
}

}  // namespace sys

#undef SYS_ALPHA_CLOBBERS
