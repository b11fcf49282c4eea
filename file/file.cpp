#include "file/file.h"

#include "runtime/kernel.h"
#include "runtime/string.h"

namespace {

constexpr char label[] = "File object ";

// What file::open builds with; it describes the last object built and
// nothing else reads it.
struct Work {
    char* block;
    int32_t descriptor;
    uint32_t record_size;
    uint32_t label_length;
    uint32_t base_length;
    uint32_t path_length;
    sys::stat status;
};
constinit Work work = {};

// The descriptor and the record size are little-endian, whatever the
// machine's order, and stand wherever the two strings leave them: so they
// are stored and fetched a byte at a time.
void store32(char* at, uint32_t value) {
    at[0] = char(value);
    at[1] = char(value >> 8);
    at[2] = char(value >> 16);
    at[3] = char(value >> 24);
}

uint32_t fetch32(const char* at) {
    const uint8_t* byte = reinterpret_cast<const uint8_t*>(at);
    return byte[0] | byte[1] << 8 | byte[2] << 16 | uint32_t(byte[3]) << 24;
}

// The descriptor field of an object: past the heading, the path and the
// zero byte behind each.
char* descriptor_field(char* object) {
    char* path = object + string::len(object) + 1;
    return path + string::len(path) + 1;
}

// One read moves at most about 2 GiB and may deliver less than asked, so
// reading goes on until all is in, the file ends or a read fails; what was
// not delivered stays zero.
void read_all(int32_t descriptor, char* at, uint32_t count) {
    do {
        uintptr_t got = sys::read(descriptor, at, count);
        if (sys::failed(got) || got == 0) return;
        at += got;
        count -= got;
    } while (count != 0);
}

}  // namespace

namespace path {

const char* filename(const char* path) {
    for (uint32_t i = string::len(path); i-- > 0;) {
        if (path[i] == '/') return path + i + 1;
    }
    return path;
}

}  // namespace path

namespace file {

char* open(const char* path) {
    uintptr_t opened = sys::open(path, sys::o_rdonly | sys::o_largefile);
    if (sys::failed(opened)) return nullptr;
    work.descriptor = int32_t(opened);

    // Without a status there is no size to trust: the content stays empty.
    uint64_t size = 0;
    if (!sys::failed(sys::fstat(work.descriptor, &work.status))) size = work.status.st_size;

    const char* base = path::filename(path);
    work.label_length = string::len(label);
    work.base_length = string::len(base);
    work.path_length = string::len(path);

    // Label, base name, zero, path, zero, descriptor, record size, zero;
    // then the content and its zero.
    uint32_t front = work.label_length + work.base_length + 1 + work.path_length + 1 + 4 + 4 + 1;
    uintptr_t block = uintptr_t(-1);
    if (size <= 0xffffffffu - 1 - front) {
        work.record_size = front + uint32_t(size) + 1;
        block = sys::mmap(work.record_size, sys::prot_read | sys::prot_write,
                          sys::map_private | sys::map_anonymous);
    }
    if (sys::failed(block)) {
        sys::close(work.descriptor);
        return nullptr;
    }
    work.block = reinterpret_cast<char*>(block);

    // The block comes zero-filled: every zero byte of the record is already there.
    char* at = work.block;
    string::copy(at, label);
    at += work.label_length;
    string::copy(at, base);
    at += work.base_length + 1;
    string::copy(at, path);
    at += work.path_length + 1;
    store32(at, uint32_t(work.descriptor));
    at += 4;
    store32(at, work.record_size);
    at += 4 + 1;
    read_all(work.descriptor, at, uint32_t(size));
    return work.block;
}

char* content(char* object) { return descriptor_field(object) + 4 + 4 + 1; }

void close(char* object) {
    char* at = descriptor_field(object);
    int32_t descriptor = int32_t(fetch32(at));
    uint32_t record_size = fetch32(at + 4);
    sys::close(descriptor);
    sys::munmap(object, record_size);
}

}  // namespace file
