#include "runtime/std.h"

#include "runtime/kernel.h"

namespace {

// Holds one character or the digits of one number while it is written.
// Each write takes its count, so what a longer number left behind is
// never written. 32 bytes take the 32 binary digits of the largest 32-bit
// value.
constinit char buffer[32] = {};

// Set for good once a write has failed in a way that waiting cannot mend.
// From then on nothing more is written, so what reached the reader is the
// output's first bytes, with no hole in them.
constinit bool stopped = false;

// Waits, as a blocking write would, until a full descriptor has room again.
// Gives back whether it did: a wait that failed would fail again at once.
// With no timeout, ppoll gives back the one descriptor or a failure.
bool wait_for_room() {
    return sys::ppoll(1, sys::pollout, nullptr) == 1;
}

// A pipe may take fewer bytes than asked: the rest follows until all is
// out. A full non-blocking descriptor (EAGAIN) is waited for, and a write
// that a signal broke off (EINTR) is made again once there is room; after
// a wait that failed, nothing more is written. The ordinary case is
// exactly one write, also for no bytes at all.
[[gnu::noinline]] void put(const char* bytes, uint32_t count) {
    if (stopped) return;
    for (;;) {
        uintptr_t written = sys::write(1, bytes, count);
        if (written == count) [[likely]] return;
        if (written == sys::would_wait || written == sys::interrupted) {
            if (wait_for_room()) continue;
            break;
        }
        // A failure, or nothing taken of what is left: no later write
        // would take it.
        if (sys::failed(written) || written == 0) break;
        bytes += written;
        count -= uint32_t(written);
    }
    stopped = true;
}

// A machine word of a text's bytes.
typedef uintptr_t __attribute__((may_alias)) word;

// (w - 0x01..01) & ~w & 0x80..80 is not zero exactly when a byte of w is.
bool holds_zero(word w) {
    constexpr word ones = word(-1) / 0xff;
    return ((w - ones) & ~w & ones << 7) != 0;
}

// The number of bytes before the first zero: byte by byte up to a word
// boundary, then a word at a time while the words hold no zero byte, then
// byte by byte again. A word read at a boundary never crosses a page, so
// it reads nothing that counting byte by byte would not have reached; but
// it may read past the text's object, which AddressSanitizer, and the
// check of object sizes where the compiler knows the text, would take for
// an overflow.
[[gnu::no_sanitize("address", "object-size")]] uint32_t length(const char* text) {
    for (const char* at = text;;) {
        do {
            if (*at == 0) return uint32_t(at - text);
        } while (uintptr_t(++at) % sizeof(word) != 0);
        while (!holds_zero(*reinterpret_cast<const word*>(at))) at += sizeof(word);
    }
}

// Values with the top bit set are written as the unsigned 32-bit number
// they hold, which still fits the buffer. The base is a constant, so that
// the compiler divides by multiplying: 32-bit ARM before ARMv7VE has no
// divide instruction, and nothing here brings the library routine that
// would stand in for one.
template <uint32_t base> void digits(uint32_t value) {
    uint32_t count = 1;
    for (uint32_t rest = value; rest >= base; rest /= base) ++count;
    for (uint32_t i = count; i-- > 0; value /= base) buffer[i] = char('0' + value % base);
    put(buffer, count);
}

}  // namespace

namespace print {

void char_(char c) {
    buffer[0] = c;
    put(buffer, 1);
}

void str(const char* text) { put(text, length(text)); }

void nl() { char_('\n'); }

void int_(int32_t value) { digits<10>(uint32_t(value)); }

void bin(int32_t value) { digits<2>(uint32_t(value)); }

}  // namespace print

void exit() { sys::exit(0); }
