# x86-64: syscall.
set(name "x86-64")
set(debian amd64)
set(cross x86_64-linux-gnu-)
# Built by g++ on an x86 machine, where i386 is the default.
set(host "^(x86_64|amd64|i[3-6]86)$")
set(host_default FALSE)
# _start is entered with rsp 16-byte aligned, not 8 bytes off as after a
# call: with no more than 8 bytes assumed at any function's entry, the
# code realigns wherever it needs more.
set(flags -m64 -march=x86-64 -mpreferred-stack-boundary=3 -malign-data=abi -fcf-protection=none)
set(link_flags -m64)
set(qemu qemu-x86_64)
set(base_address 0x400000)
set(page_size 0x1000)
set(elf 64 little 62 0xFFFFFFFF 0)
set(sizes 1408 3072)
set(header x86_64.h)
set(calls fstat64=fstat mmap2=mmap ppoll_time64=ppoll clock_gettime64=clock_gettime)
set(kernels "none: this machine's own kernel runs it in every other test")
