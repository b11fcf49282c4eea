# 64-bit POWER, big-endian, ELFv1 (ppc64): sc. Debian's port runs on the
# Power Mac G5 (970), IBM's POWER5 and later, and NXP's QorIQ e5500.
set(name "big-endian 64-bit POWER")
set(debian ppc64)
set(cross powerpc64-linux-gnu-)
set(host "^ppc64$")
# The 64-bit instructions that each of those has: the e5500 has no
# AltiVec, and the 970 no isel. C++ has no nested functions, so an indirect
# call need not load a static chain from the descriptor.
set(flags -mcpu=powerpc64 -mabi=elfv1 -mno-altivec -mno-isel -mno-pointers-to-nested-functions)
set(qemu qemu-ppc64)
set(cpus 970 power5+ e5500)
# qemu's 970 and POWER5+ tell a program of 128-byte cache lines and clear
# 32 bytes with dcbz, which breaks the memset of the tests' C library.
set(unit_cpus e5500)
set(base_address 0x10000000)
# Kernels run with pages of 4 or 64 KiB.
set(page_size 0x10000)
# ELFv1.
set(elf 64 big 21 0x3 0x1)
set(sizes 1984 4352)
set(header powerpc64.h)
set(calls fstat64=fstat mmap2=mmap ppoll_time64=ppoll clock_gettime64=clock_gettime)
# Debian's main archive has no kernel for ppc64: the test builds one.
set(kernels
    "name=ppc64 build=ppc64.config linux=powerpc qemu=qemu-system-ppc64 qemu_package=qemu-system-ppc
     board=pseries cpu=power8 console=hvc0 page_size=65536 extra=-vga,none")
