#include "runtime/string.h"

namespace {

// A word at an address that is a multiple of 4 lies within one page, so it
// can be read whole even where its bytes run past a string's zero. Such
// reads may touch bytes of no object: nothing instruments them.
using word = uint32_t __attribute__((may_alias));

// Whether any of the four bytes of value is zero.
bool has_zero(uint32_t value) { return ((value - 0x01010101u) & ~value & 0x80808080u) != 0; }

}  // namespace

namespace string {

// A word a step, since showfile prints files of hundreds of MiB.
[[gnu::no_sanitize_address]] uint32_t len(const char* text) {
    const char* at = text;
    for (; reinterpret_cast<uintptr_t>(at) % 4 != 0; ++at) {
        if (*at == 0) return uint32_t(at - text);
    }
    while (!has_zero(*reinterpret_cast<const word*>(at))) at += 4;
    while (*at != 0) ++at;
    return uint32_t(at - text);
}

void copy(char* destination, const char* source) {
    for (uint32_t i = 0; source[i] != 0; ++i) destination[i] = source[i];
}

}  // namespace string
