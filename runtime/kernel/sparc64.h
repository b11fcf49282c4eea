// 64-bit SPARC (sparc64): ta 0x6d. g1 carries the call number; the
// arguments go in o0 to o5, and the result comes back in o0. A failure
// sets the carry of the 64-bit condition codes (xcc) and leaves the errno
// in o0 as a positive number, which the trap turns into -errno, as on the
// other architectures. The kernel gives back every other register as it
// was.
#pragma once

#if !(defined(__sparc__) && defined(__arch64__))
#error "sparc64.h is for another architecture than the compiler's"
#endif

#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(void*) == 8);

namespace sys {

enum : uintptr_t {
    nr_exit = 1,
    nr_read = 3,
    nr_write = 4,
    nr_open = 5,
    nr_close = 6,
    nr_fstat = 62,
    nr_mmap = 71,  // counts the offset in bytes
    nr_munmap = 73,
    nr_socket = 97,
    nr_connect = 98,
    nr_recvfrom = 125,
    nr_sendto = 133,
    nr_clock_gettime = 257,
    nr_ppoll = 298,
    nr_getrandom = 347,
};

// The generic values but SOCK_NONBLOCK, which is SPARC's O_NONBLOCK.
constexpr uint32_t map_anonymous = 0x20;
constexpr uint32_t sock_stream = 1;
constexpr uint32_t sock_dgram = 2;
constexpr uint32_t sock_nonblock = 0x4000;

// SPARC renumbers the errno values from 35 on, ENOSYS among them.
constexpr uint32_t eagain = 11;
constexpr uint32_t eintr = 4;
constexpr uint32_t enosys = 90;

constexpr bool open_is_openat = false;
constexpr bool mmap_takes_block = false;
constexpr bool size_by_statx = false;
constexpr uint32_t o_largefile = 0;  // implied: every file is large here
constexpr bool has_time64_calls = false;  // its calls take a 64-bit time already

struct timespec {
    int64_t tv_sec;
    int64_t tv_nsec;
};

// The kernel's struct stat for sparc64, which fstat fills: 104 bytes with
// st_size at 40.
struct stat {
    uint8_t before_size[40];
    int64_t st_size;
    uint8_t after_size[56];
};
static_assert(sizeof(stat) == 104 && offsetof(stat, st_size) == 40);

// On failure (the carry set) o0 is negated: the annulled delay slot runs
// only when the branch is taken.
#define SYS_SPARC64_TRAP "ta 0x6d\n\tbcs,a,pn %%xcc, 1f\n\tsub %%g0, %%o0, %%o0\n1:"

inline uintptr_t trap(uintptr_t nr, uintptr_t a1) {
    register uintptr_t g1 asm("g1") = nr;
    register uintptr_t o0 asm("o0") = a1;
    asm volatile(SYS_SPARC64_TRAP : "+r"(o0) : "r"(g1) : "cc", "memory");
    return o0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2) {
    register uintptr_t g1 asm("g1") = nr;
    register uintptr_t o0 asm("o0") = a1;
    register uintptr_t o1 asm("o1") = a2;
    asm volatile(SYS_SPARC64_TRAP : "+r"(o0) : "r"(g1), "r"(o1) : "cc", "memory");
    return o0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    register uintptr_t g1 asm("g1") = nr;
    register uintptr_t o0 asm("o0") = a1;
    register uintptr_t o1 asm("o1") = a2;
    register uintptr_t o2 asm("o2") = a3;
    asm volatile(SYS_SPARC64_TRAP : "+r"(o0) : "r"(g1), "r"(o1), "r"(o2) : "cc", "memory");
    return o0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5) {
    register uintptr_t g1 asm("g1") = nr;
    register uintptr_t o0 asm("o0") = a1;
    register uintptr_t o1 asm("o1") = a2;
    register uintptr_t o2 asm("o2") = a3;
    register uintptr_t o3 asm("o3") = a4;
    register uintptr_t o4 asm("o4") = a5;
    asm volatile(SYS_SPARC64_TRAP
                 : "+r"(o0)
                 : "r"(g1), "r"(o1), "r"(o2), "r"(o3), "r"(o4)
                 : "cc", "memory");
    return o0;
}

inline uintptr_t trap(uintptr_t nr, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                      uintptr_t a5, uintptr_t a6) {
    register uintptr_t g1 asm("g1") = nr;
    register uintptr_t o0 asm("o0") = a1;
    register uintptr_t o1 asm("o1") = a2;
    register uintptr_t o2 asm("o2") = a3;
    register uintptr_t o3 asm("o3") = a4;
    register uintptr_t o4 asm("o4") = a5;
    register uintptr_t o5 asm("o5") = a6;
    asm volatile(SYS_SPARC64_TRAP
                 : "+r"(o0)
                 : "r"(g1), "r"(o1), "r"(o2), "r"(o3), "r"(o4), "r"(o5)
                 : "cc", "memory");
    return o0;
}

#undef SYS_SPARC64_TRAP

}  // namespace sys
