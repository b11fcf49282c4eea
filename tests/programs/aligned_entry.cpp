// Prints whether a local that asks for 16-byte alignment has it: the
// compiler places it by what it assumes of the stack at _start, so it is
// misaligned wherever that assumption is wrong.
#include <stdint.h>

#include "runtime/std.h"

extern "C" [[noreturn]] void _start() {
    alignas(16) char local[16];
    const char* at = local;
    // The compiler may not reason about the address it hands on here.
    asm("" : "+r"(at));
    print::str(reinterpret_cast<uintptr_t>(at) % 16 == 0 ? "aligned" : "misaligned");
    print::nl();
    exit();
}
