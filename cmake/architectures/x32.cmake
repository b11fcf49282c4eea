# x32: x86-64 with 32-bit pointers, syscall.
set(name "x32")
set(debian x32)
set(cross x86_64-linux-gnux32-)
# As for x86-64.
set(flags -mx32 -march=x86-64 -mpreferred-stack-boundary=3 -malign-data=abi -fcf-protection=none)
set(link_flags -mx32)
# qemu-user has no x32.
set(without_qemu "an x86-64 kernel runs x32 programs only when built with CONFIG_X86_X32_ABI, and Debian's only when booted with syscall.x32=y")
set(base_address 0x400000)
set(page_size 0x1000)
set(elf 32 little 62 0xFFFFFFFF 0)
set(sizes 1024 2400)
set(header x32.h)
set(calls fstat64=fstat mmap2=mmap ppoll_time64=ppoll clock_gettime64=clock_gettime)
# Debian's amd64 kernel, which has x32 built in and off; its busybox, whose
# auxiliary vector has 64-bit words.
set(kernels
    "name=x32 release=trixie package=linux-image-amd64 arch=amd64 word_size=8
     qemu=qemu-system-x86_64 qemu_package=qemu-system-x86 board=pc cpu=qemu64 console=ttyS0
     page_size=4096 arguments=syscall.x32=y extra=-vga,none")
