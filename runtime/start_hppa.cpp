// PA-RISC's code reaches its data relative to dp (r27), which a program
// sets itself: the kernel gives it none. Here dp is set to $global$, the
// address that the linker gave it, before the branch to _start.
#if !(defined(__hppa__))
#error "start_hppa.cpp is for PA-RISC alone"
#endif

asm(".section .text.start_stub, \"ax\", @progbits\n"
    ".globl start_stub\n"
    "start_stub: ldil L%$global$, %r27\n"
    "ldo R%$global$(%r27), %r27\n"
    "b,n _start\n"
    ".previous");
