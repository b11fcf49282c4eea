// The std module: unbuffered console output (group print) and process end.
#pragma once

#include <stdint.h>

namespace print {

// Each routine makes one write to standard output before it returns, so
// output leaves in the order of the calls and nothing is pending at exit.
// A short write is followed by the rest, and a full non-blocking output is
// waited for; after any other failure nothing more is written at all, so
// what arrives is always a prefix of the output, whole up to where it ends.
void char_(char c);
void str(const char* text);
void nl();
void int_(int32_t value);
void bin(int32_t value);

}  // namespace print

// Ends the process with status 0.
[[noreturn]] void exit();
