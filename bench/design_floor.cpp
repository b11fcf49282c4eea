// The least that showfile's design can do: the makefile read whole into one
// fresh anonymous private block, written out, and given back, with
// showfile's own calls and flags but without its heading and without
// counting the bytes. Its time is the floor under showfile's on a large
// file. Built for i386 and for x86-64.
#include "runtime/kernel.h"

namespace {

constinit sys::stat status = {};

void read_all(int32_t descriptor, char* at, uint32_t count) {
    while (count != 0) {
        uintptr_t got = sys::read(descriptor, at, count);
        if (sys::failed(got) || got == 0) return;
        at += got;
        count -= got;
    }
}

// A pipe may take fewer bytes than asked.
void write_all(const char* at, uint32_t count) {
    while (count != 0) {
        uintptr_t written = sys::write(1, at, count);
        if (sys::failed(written) || written == 0) return;
        at += written;
        count -= written;
    }
}

void show(int32_t descriptor) {
    if (sys::failed(sys::fstat(descriptor, &status)) || status.st_size > 0xffffffffu) return;
    uint32_t size = uint32_t(status.st_size);
    uintptr_t block = sys::mmap(size, sys::prot_read | sys::prot_write,
                                sys::map_private | sys::map_anonymous);
    if (sys::failed(block)) return;
    char* content = reinterpret_cast<char*>(block);
    read_all(descriptor, content, size);
    write_all(content, size);
    // In showfile's order: the descriptor first, then the block.
    sys::close(descriptor);
    sys::munmap(content, size);
}

}  // namespace

extern "C" [[noreturn]] void _start() {
    uintptr_t opened = sys::open("makefile", sys::o_rdonly | sys::o_largefile);
    if (!sys::failed(opened)) show(int32_t(opened));
    sys::exit(0);
}
