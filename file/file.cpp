#include "file/file.h"

#include "runtime/kernel.h"
#include "runtime/string.h"

namespace {

constexpr char label[] = "File object ";

// The descriptor and the record size stand wherever the two strings leave
// them, so they are copied as unaligned 4-byte values, in the machine's
// little-endian order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

void store32(char* at, uint32_t value) { __builtin_memcpy(at, &value, 4); }

uint32_t fetch32(const char* at) {
    uint32_t value;
    __builtin_memcpy(&value, at, 4);
    return value;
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
        uint32_t got = sys::read(descriptor, at, count);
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
    uint32_t opened = sys::open(path, sys::o_rdonly | sys::o_largefile);
    if (sys::failed(opened)) return nullptr;
    int32_t descriptor = int32_t(opened);

    // Without a status there is no size to trust: the content stays empty.
    sys::stat64 status;
    uint64_t size = 0;
    if (!sys::failed(sys::fstat64(descriptor, &status))) size = status.st_size;

    const char* base = path::filename(path);
    uint32_t label_length = sizeof label - 1;
    uint32_t base_length = string::len(base);
    uint32_t path_length = string::len(path);

    // Label, base name, zero, path, zero, descriptor, record size, zero;
    // then the content and its zero.
    uint32_t front = label_length + base_length + 1 + path_length + 1 + 4 + 4 + 1;
    uint32_t record_size = 0;
    uint32_t block = uint32_t(-1);
    if (size <= 0xffffffffu - 1 - front) {
        record_size = front + uint32_t(size) + 1;
        // Every page of the block is written at once, so the kernel
        // provides them all now rather than one fault at a time in the read.
        block = sys::mmap(record_size, sys::prot_read | sys::prot_write,
                          sys::map_private | sys::map_anonymous | sys::map_populate);
    }
    if (sys::failed(block)) {
        sys::close(descriptor);
        return nullptr;
    }

    // The block comes zero-filled: every zero byte of the record is already there.
    char* object = reinterpret_cast<char*>(block);
    char* at = object;
    string::copy(at, label);
    at += label_length;
    string::copy(at, base);
    at += base_length + 1;
    string::copy(at, path);
    at += path_length + 1;
    store32(at, uint32_t(descriptor));
    at += 4;
    store32(at, record_size);
    at += 4 + 1;
    read_all(descriptor, at, uint32_t(size));
    return object;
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
