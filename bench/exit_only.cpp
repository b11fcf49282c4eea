// The least a static i386 program can do: end at once. Its time is the
// floor under any program's, spent making, starting and ending a process.
#include "runtime/kernel.h"

extern "C" [[noreturn]] void _start() { sys::exit(0); }
