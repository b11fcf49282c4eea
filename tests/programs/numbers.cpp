// Prints numbers in decimal and in binary, a line of "decimal binary" for
// each: 0 to 2, every power of ten and of two in range with the numbers on
// either side of it, 2147483647, the largest that callers print, and past
// it the least and the largest 32-bit values with the top bit set, which
// come out as the unsigned numbers they hold.
#include <stdint.h>

#include "runtime/std.h"

namespace {

void show(int32_t value) {
    print::int_(value);
    print::char_(' ');
    print::bin(value);
    print::nl();
}

// Multiplies only: this program, like the routines it shows, must not
// divide, which 32-bit ARM before ARMv7VE cannot do without a library.
void around_powers(int32_t base, int32_t last) {
    for (int32_t power = base;; power *= base) {
        show(power - 1);
        show(power);
        show(power + 1);
        if (power == last) return;
    }
}

}  // namespace

extern "C" [[noreturn]] void _start() {
    show(0);
    show(1);
    show(2);
    around_powers(10, 1000000000);
    // Short numbers again after the longest: each is written with its own
    // digits alone, whatever the one before left in the buffer.
    around_powers(2, 1 << 30);
    show(2147483647);
    show(-2147483647 - 1);
    show(-1);
    exit();
}
