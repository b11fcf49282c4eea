// The Linux kernel interface: the one place that enters the kernel. The
// header of the architecture, in runtime/kernel/, knows its trap
// instruction, its call numbers, its flag and errno values and the
// kernel's structures; the named wrappers here are written once above them.
// Every other file calls these wrappers, in namespace sys.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The build names the header: the entry of the architecture in
// cmake/architectures/ does.
#ifndef SHOWTOOLS_KERNEL_HEADER
#error "no kernel interface chosen: define SHOWTOOLS_KERNEL_HEADER as the architecture's header"
#endif

namespace sys {
// The calls of a 32-bit ABI that take a 64-bit time, and the kernel's
// struct timespec of them: the header of such an ABI defines it.
struct time64;
}  // namespace sys

#include SHOWTOOLS_KERNEL_HEADER

namespace sys {

// The same on every architecture here; the socket types, SOCK_NONBLOCK and
// MAP_ANONYMOUS come with the architecture's header.
enum : uint32_t {
    o_rdonly = 0,
    prot_read = 1,
    prot_write = 2,
    map_private = 0x02,
    af_inet = 2,
    pollin = 1,
    pollout = 4,
    msg_dontwait = 0x40,
    msg_nosignal = 0x4000,  // a peer that has gone away gives an error, not SIGPIPE
    clock_monotonic = 1,
    at_empty_path = 0x1000,
    statx_size = 0x200,
};

// Relative to the working directory, for openat.
constexpr intptr_t at_fdcwd = -100;

// A call has failed when its result is one of the last 4095 values of the
// machine's word (-errno). Compared unsigned, because mmap gives good
// addresses that are negative as signed numbers.
inline bool failed(uintptr_t result) { return result > uintptr_t(-4096); }

// The failure of a call that found nothing to take yet, or no room to put
// anything (-EAGAIN), and of one that a signal broke off (-EINTR), with the
// architecture's errno values.
constexpr uintptr_t would_wait = -uintptr_t(eagain);
constexpr uintptr_t interrupted = -uintptr_t(eintr);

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

inline uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

[[noreturn]] inline void exit(int32_t status) {
    trap(nr_exit, uintptr_t(status));
    __builtin_unreachable();
}

inline uintptr_t read(int32_t fd, void* buf, uint32_t count) {
    return trap(nr_read, uintptr_t(fd), word(buf), count);
}

inline uintptr_t write(int32_t fd, const void* buf, uint32_t count) {
    return trap(nr_write, uintptr_t(fd), word(buf), count);
}

// Where there is no open, openat from the working directory stands in.
inline uintptr_t open(const char* path, uint32_t flags) {
    if constexpr (open_is_openat) {
        return trap(nr_open, uintptr_t(at_fdcwd), word(path), flags);
    } else {
        return trap(nr_open, word(path), flags);
    }
}

inline uintptr_t close(int32_t fd) { return trap(nr_close, uintptr_t(fd)); }

// Of the status, only st_size is read. Where the kernel may have no fstat
// (LoongArch's before Linux 6.11), statx stands in, on the descriptor
// itself: an empty path with AT_EMPTY_PATH, and the size alone asked for.
inline uintptr_t fstat(int32_t fd, stat* status) {
    if constexpr (size_by_statx) {
        return trap(nr_fstat, uintptr_t(fd), word(""), at_empty_path, statx_size, word(status));
    } else {
        return trap(nr_fstat, uintptr_t(fd), word(status));
    }
}

// An anonymous mapping: no file behind it, so no descriptor (-1) and an
// offset of 0, whether the call counts it in bytes or in pages. Where the
// call takes its six arguments as one block in memory, they go so.
inline uintptr_t mmap(uintptr_t length, uint32_t prot, uint32_t flags) {
    if constexpr (mmap_takes_block) {
        const uintptr_t arguments[6] = {0, length, prot, flags, uintptr_t(-1), 0};
        return trap(nr_mmap, word(arguments));
    } else {
        return trap(nr_mmap, 0, length, prot, flags, uintptr_t(-1), 0);
    }
}

inline uintptr_t munmap(void* addr, uintptr_t length) {
    return trap(nr_munmap, word(addr), length);
}

inline uintptr_t socket(uint32_t family, uint32_t type, uint32_t protocol) {
    return trap(nr_socket, family, type, protocol);
}

inline uintptr_t connect(int32_t fd, const sockaddr_in* to) {
    return trap(nr_connect, uintptr_t(fd), word(to), sizeof(sockaddr_in));
}

// to may be null on a connected socket.
inline uintptr_t sendto(int32_t fd, const void* buf, uint32_t len, const sockaddr_in* to) {
    return trap(nr_sendto, uintptr_t(fd), word(buf), len, msg_nosignal, word(to),
                sizeof(sockaddr_in));
}

// Never waits: something is taken only after ppoll has seen it. from may
// be null where the sender is known.
inline uintptr_t recvfrom(int32_t fd, void* buf, uint32_t len, sockaddr_in* from) {
    uint32_t from_len = sizeof(sockaddr_in);
    return trap(nr_recvfrom, uintptr_t(fd), word(buf), len, msg_dontwait, word(from),
                word(&from_len));
}

// A 32-bit ABI has had calls that take a 64-bit time since Linux 5.1;
// from then on its calls with a 32-bit time are there only in kernels
// built with COMPAT_32BIT_TIME, which kernels made for 2038 and after
// leave out. So the 64-bit call goes first, and the 32-bit one only where
// the kernel answers that it has no such call (ENOSYS: a kernel before
// 5.1). The answer is not remembered: a flag for it would take more bytes
// than the one failed call more costs such a kernel in time. The times
// themselves, waits of seconds and the monotonic clock, of which only
// differences of less than two seconds are taken, fit the 32-bit struct
// timespec, and stay in it. A 64-bit ABI (and x32) has the one call,
// which takes a 64-bit time.
inline bool lacks_call(uintptr_t result) { return result == -uintptr_t(enosys); }

// No signal mask, so no mask size. The kernel writes back the time left;
// with no timeout at all it waits as long as it takes.
template <typename Time64>
uintptr_t ppoll_time64(pollfd* poll, timespec* timeout) {
    Time64 left;
    if (timeout) left = {uint32_t(timeout->tv_sec), uint32_t(timeout->tv_nsec)};
    uintptr_t result = trap(Time64::nr_ppoll, word(poll), 1, timeout ? word(&left) : 0, 0, 0);
    if (timeout) *timeout = {int32_t(left.tv_sec), int32_t(left.tv_nsec)};
    return result;
}

// Waits for events on the one descriptor fd, which is all that the
// programs wait for. Out of line: every wait shares the one copy of the
// calls, of both kinds.
[[gnu::noinline]] inline uintptr_t ppoll(int32_t fd, int16_t events, timespec* timeout) {
    pollfd poll = {fd, events, 0};
    if constexpr (has_time64_calls) {
        uintptr_t result = ppoll_time64<time64>(&poll, timeout);
        if (!lacks_call(result)) return result;
    }
    return trap(nr_ppoll, word(&poll), 1, word(timeout), 0, 0);
}

template <typename Time64> uintptr_t clock_gettime64(uint32_t clock, timespec* now) {
    Time64 read;
    uintptr_t result = trap(Time64::nr_clock_gettime, clock, word(&read));
    *now = {int32_t(read.tv_sec), int32_t(read.tv_nsec)};
    return result;
}

inline uintptr_t clock_gettime(uint32_t clock, timespec* now) {
    if constexpr (has_time64_calls) {
        uintptr_t result = clock_gettime64<time64>(clock, now);
        if (!lacks_call(result)) return result;
    }
    return trap(nr_clock_gettime, clock, word(now));
}

// Waits, as /dev/random does, only until the kernel's randomness is ready.
inline uintptr_t getrandom(void* buf, uint32_t count) {
    return trap(nr_getrandom, word(buf), count, 0);
}

}  // namespace sys
