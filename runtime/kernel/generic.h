// The kernel's generic interface for 64-bit machines, which AArch64,
// RISC-V 64 and LoongArch64 share: its call table, which has no open
// (openat stands in), and its structures. LoongArch's kernels before Linux
// 6.11 have no fstat either, where statx stands in: each header names the
// call and the structure it fills.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/kernel/flags.h"

namespace sys {

enum : uintptr_t {
    nr_open = 56,  // openat
    nr_close = 57,
    nr_read = 63,
    nr_write = 64,
    nr_ppoll = 73,
    nr_exit = 93,
    nr_clock_gettime = 113,
    nr_socket = 198,
    nr_connect = 203,
    nr_sendto = 206,
    nr_recvfrom = 207,
    nr_munmap = 215,
    nr_mmap = 222,  // counts the offset in bytes
    nr_getrandom = 278,
};

constexpr bool open_is_openat = true;
constexpr bool mmap_takes_block = false;
constexpr uint32_t o_largefile = 0;  // implied: every file is large here
constexpr bool has_time64_calls = false;  // its calls take a 64-bit time already

struct timespec {
    int64_t tv_sec;
    int64_t tv_nsec;
};

// The kernel's generic struct stat, which fstat fills: 128 bytes.
struct fstat_record {
    uint8_t before_size[48];
    int64_t st_size;
    uint8_t after_size[72];
};
static_assert(sizeof(fstat_record) == 128 && offsetof(fstat_record, st_size) == 48);

// struct statx, which statx fills: 256 bytes, the size (stx_size) at 0x28.
struct statx_record {
    uint8_t before_size[0x28];
    uint64_t st_size;
    uint8_t after_size[208];
};
static_assert(sizeof(statx_record) == 256 && offsetof(statx_record, st_size) == 0x28);

}  // namespace sys
