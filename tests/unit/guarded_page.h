// A page of memory followed by one that cannot be read, so that a read past
// the bytes placed at its end faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

class GuardedPage {
public:
    GuardedPage() : size_(sysconf(_SC_PAGESIZE)) {
        void* pages = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                           -1, 0);
        if (pages == MAP_FAILED) throw std::runtime_error("cannot map the guarded pages");
        start_ = static_cast<uint8_t*>(pages);
        if (mprotect(start_ + size_, size_, PROT_NONE) != 0) {
            munmap(start_, 2 * size_);
            throw std::runtime_error("cannot guard the page");
        }
    }
    ~GuardedPage() { munmap(start_, 2 * size_); }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    uint8_t* start() const { return start_; }
    // The first byte that cannot be read; it lies on a page boundary.
    uint8_t* end() const { return start_ + size_; }

private:
    std::size_t size_;
    uint8_t* start_;
};
