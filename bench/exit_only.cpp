// The least a static program can do: end at once. Its time is the floor
// under any program's, spent making, starting and ending a process. Built
// for i386 and for x86-64.
#include "runtime/kernel.h"

extern "C" [[noreturn]] void _start() { sys::exit(0); }
