// The std module: unbuffered console output (group print) and process end.
#pragma once

#include <stdint.h>

namespace print {

// Each routine makes one write to standard output before it returns, so
// output leaves in the order of the calls and nothing is pending at exit.
void char_(char c);
void str(const char* text);
void nl();
void int_(int32_t value);
void bin(int32_t value);

}  // namespace print

// Ends the process with status 0.
[[noreturn]] void exit();
