// The i386 Linux kernel interface: the one place that knows the trap
// instruction, the system call numbers and the kernel's structures.
// Every other file calls the named wrappers in namespace sys.
#pragma once

#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(void*) == 4, "the kernel interface here is i386's");

namespace sys {

// Numbers from the i386 system call table.
enum : uint32_t {
    nr_exit = 1,
    nr_read = 3,
    nr_write = 4,
    nr_open = 5,
    nr_close = 6,
    nr_mmap2 = 192,
    nr_munmap = 91,
    nr_fstat64 = 197,
    nr_clock_gettime = 265,
    nr_ppoll = 309,
    nr_getrandom = 355,
    nr_socket = 359,
    nr_connect = 362,
    nr_sendto = 369,
    nr_recvfrom = 371,
};

enum : uint32_t {
    o_rdonly = 0,
    o_largefile = 0100000,  // lets open and fstat64 reach files over 2 GiB
    prot_read = 1,
    prot_write = 2,
    map_private = 0x02,
    map_anonymous = 0x20,
    af_inet = 2,
    sock_stream = 1,
    sock_dgram = 2,
    sock_nonblock = 04000,
    pollin = 1,
    pollout = 4,
    msg_dontwait = 0x40,
    msg_nosignal = 0x4000,  // a peer that has gone away gives an error, not SIGPIPE
    clock_monotonic = 1,
};

// A call has failed when its result is one of the last 4095 values of the
// 32-bit range (-errno). Compared unsigned, because mmap gives good addresses
// above 2 GiB that are negative as signed numbers.
inline bool failed(uint32_t result) { return result >= 0xfffff001u; }

// The kernel's i386 struct stat64, which fstat64 fills.
struct stat64 {
    uint64_t st_dev;
    uint8_t pad0[4];
    uint32_t st_ino_low;
    uint32_t st_mode;
    uint32_t st_nlink;
    uint32_t st_uid;
    uint32_t st_gid;
    uint64_t st_rdev;
    uint8_t pad3[4];
    int64_t st_size;
    uint32_t st_blksize;
    uint64_t st_blocks;
    uint32_t st_atime, st_atime_nsec;
    uint32_t st_mtime, st_mtime_nsec;
    uint32_t st_ctime, st_ctime_nsec;
    uint64_t st_ino;
} __attribute__((packed));
static_assert(sizeof(stat64) == 96 && offsetof(stat64, st_size) == 44);

// struct sockaddr_in: family in the machine's byte order, port and address
// in network order, eight zero bytes.
struct sockaddr_in {
    uint16_t family;
    uint8_t port[2];
    uint8_t address[4];
    uint8_t zero[8];
};
static_assert(sizeof(sockaddr_in) == 16);

struct pollfd {
    int32_t fd;
    int16_t events;
    int16_t revents;
};

// The 32-bit struct timespec that the i386 ppoll takes, and writes back
// with the time that was left, and that clock_gettime fills.
struct timespec {
    int32_t tv_sec;
    int32_t tv_nsec;
};

// The raw traps. eax carries the call number in and the result out; the
// arguments go in ebx, ecx, edx, esi, edi and ebp, in that order.
inline uint32_t trap(uint32_t nr, uint32_t a1) {
    uint32_t r;
    asm volatile("int $0x80" : "=a"(r) : "a"(nr), "b"(a1) : "memory");
    return r;
}

inline uint32_t trap(uint32_t nr, uint32_t a1, uint32_t a2) {
    uint32_t r;
    asm volatile("int $0x80" : "=a"(r) : "a"(nr), "b"(a1), "c"(a2) : "memory");
    return r;
}

inline uint32_t trap(uint32_t nr, uint32_t a1, uint32_t a2, uint32_t a3) {
    uint32_t r;
    asm volatile("int $0x80" : "=a"(r) : "a"(nr), "b"(a1), "c"(a2), "d"(a3) : "memory");
    return r;
}

inline uint32_t trap(uint32_t nr, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                     uint32_t a5) {
    uint32_t r;
    asm volatile("int $0x80"
                 : "=a"(r)
                 : "a"(nr), "b"(a1), "c"(a2), "d"(a3), "S"(a4), "D"(a5)
                 : "memory");
    return r;
}

// ebp may be the compiler's frame pointer, so it cannot be an operand: the
// sixth argument is pushed first (before esp moves, so a stack operand is
// still read right), then ebp is saved and loaded from that slot.
inline uint32_t trap(uint32_t nr, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                     uint32_t a5, uint32_t a6) {
    uint32_t r;
    asm volatile(
        "pushl %[a6]\n\t"
        "pushl %%ebp\n\t"
        "movl 4(%%esp), %%ebp\n\t"
        "int $0x80\n\t"
        "popl %%ebp\n\t"
        "addl $4, %%esp"
        : "=a"(r)
        : "a"(nr), "b"(a1), "c"(a2), "d"(a3), "S"(a4), "D"(a5), [a6] "g"(a6)
        : "memory");
    return r;
}

inline uint32_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

[[noreturn]] inline void exit(int32_t status) {
    trap(nr_exit, status);
    __builtin_unreachable();
}

inline uint32_t read(int32_t fd, void* buf, uint32_t count) {
    return trap(nr_read, fd, word(buf), count);
}

inline uint32_t write(int32_t fd, const void* buf, uint32_t count) {
    return trap(nr_write, fd, word(buf), count);
}

inline uint32_t open(const char* path, uint32_t flags) {
    return trap(nr_open, word(path), flags);
}

inline uint32_t close(int32_t fd) { return trap(nr_close, fd); }

inline uint32_t fstat64(int32_t fd, stat64* status) {
    return trap(nr_fstat64, fd, word(status));
}

// An anonymous mapping: no file behind it, so no descriptor (-1) and no
// offset; mmap2 counts the offset in pages.
inline uint32_t mmap(uint32_t length, uint32_t prot, uint32_t flags) {
    return trap(nr_mmap2, 0, length, prot, flags, uint32_t(-1), 0);
}

inline uint32_t munmap(void* addr, uint32_t length) {
    return trap(nr_munmap, word(addr), length);
}

inline uint32_t socket(uint32_t family, uint32_t type, uint32_t protocol) {
    return trap(nr_socket, family, type, protocol);
}

inline uint32_t connect(int32_t fd, const sockaddr_in* to) {
    return trap(nr_connect, fd, word(to), sizeof(sockaddr_in));
}

// to may be null on a connected socket. A peer that has gone away gives
// an error, not SIGPIPE.
inline uint32_t sendto(int32_t fd, const void* buf, uint32_t len, const sockaddr_in* to) {
    return trap(nr_sendto, fd, word(buf), len, msg_nosignal, word(to), sizeof(sockaddr_in));
}

// Never waits: something is taken only after ppoll has seen it. from may
// be null where the sender is known.
inline uint32_t recvfrom(int32_t fd, void* buf, uint32_t len, sockaddr_in* from) {
    uint32_t from_len = sizeof(sockaddr_in);
    return trap(nr_recvfrom, fd, word(buf), len, msg_dontwait, word(from), word(&from_len));
}

// No signal mask, so no mask size.
inline uint32_t ppoll(pollfd* fds, uint32_t count, timespec* timeout) {
    return trap(nr_ppoll, word(fds), count, word(timeout), 0, 0);
}

inline uint32_t clock_gettime(uint32_t clock, timespec* now) {
    return trap(nr_clock_gettime, clock, word(now));
}

// Waits, as /dev/random does, only until the kernel's randomness is ready.
inline uint32_t getrandom(void* buf, uint32_t count) {
    return trap(nr_getrandom, word(buf), count, 0);
}

}  // namespace sys
