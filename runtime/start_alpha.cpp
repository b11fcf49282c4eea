// Alpha's code finds its data through gp, which each function computes on
// entry from pv ($27), the address that its caller called it at. The
// kernel enters a program with pv unset: here pv is taken from where the
// stub itself runs, gp computed from that, and _start's own address read
// through gp into pv before the jump to it.
#if !(defined(__alpha__))
#error "start_alpha.cpp is for Alpha alone"
#endif

asm(".section .text.start_stub, \"ax\", @progbits\n"
    ".globl start_stub\n"
    "start_stub: br $27, 1f\n"
    "1: ldgp $29, 0($27)\n"
    "lda $27, _start\n"
    "jmp $31, ($27), _start\n"
    ".previous");
