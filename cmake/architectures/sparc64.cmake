# 64-bit SPARC (sparc64): ta 0x6d. Debian's port runs on Sun's and
# Fujitsu's UltraSPARC and SPARC64 machines.
set(name "64-bit SPARC")
set(debian sparc64)
set(cross sparc64-linux-gnu-)
set(host "^sparc64$")
# SPARC V9, Debian's baseline, with every address below 4 GiB, where the
# programs load: two instructions make one.
set(flags -mcpu=v9 -mcmodel=medlow)
set(qemu qemu-sparc64)
# The UltraSPARC IIi of the Ultra 5 and 10.
set(cpus TI-UltraSparc-IIi)
set(base_address 0x100000)
# Debian's kernels use 8 KiB pages.
set(page_size 0x2000)
# The relaxed memory order that the assembler marks 64-bit code with, and
# no UltraSPARC extension.
set(elf 64 big 43 0xFFFFFFFF 0x2)
set(sizes 1600 3456)
set(header sparc64.h)
set(calls fstat64=fstat mmap2=mmap ppoll_time64=ppoll clock_gettime64=clock_gettime)
# Debian's main archive has no kernel for sparc64: the test builds one.
# Linux 6.12 (Debian 13's source) does not build for sparc64: the test
# says why and is skipped there (tests/kernel/kernels.py).
# Its firmware cannot reset the board: a kernel that panics waits there
# (panic=0) rather than panicking again at each failed reset.
set(kernels
    "name=sparc64 build=sparc64.config linux=sparc qemu=qemu-system-sparc64 qemu_package=qemu-system-sparc
     board=sun4u cpu=TI-UltraSparc-IIi console=ttyS0 page_size=8192 extra=-vga,none arguments=panic=0")
