// The 32-bit PowerPC SysV ABI's routines that restore the registers from
// rN to r31 and leave a function, which gcc calls at its size-optimising
// level where it would otherwise load them one by one; they come with
// libgcc, which the programs do not link. The caller points r11 at the top
// of its frame, below which it saved rN to r31, and branches to
// _restgpr_N_x: that loads rN and falls through to rN+1's, and the last
// takes the return address back from the frame above, frees the frame and
// returns. All in one section, since each falls through to the next; the
// linker keeps it only where something calls it.
#if !(defined(__powerpc__) && !defined(__powerpc64__))
#error "restore_powerpc.cpp is for 32-bit PowerPC alone"
#endif

asm(".section .text._restgpr_x, \"ax\", @progbits\n"
    ".irp n, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31\n"
    ".globl _restgpr_\\n\\()_x\n"
    "_restgpr_\\n\\()_x: lwz \\n, (\\n - 32) * 4(11)\n"
    ".endr\n"
    "lwz 0, 4(11)\n"
    "mtlr 0\n"
    "mr 1, 11\n"
    "blr\n"
    ".previous");
