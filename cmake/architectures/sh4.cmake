# SuperH SH-4, little-endian (sh4): trapa.
set(name "SuperH SH-4")
set(debian sh4)
set(cross sh4-linux-gnu-)
set(compiler_since 13)
# gcc 12.2 (Debian 12's) drops the test of do { count -= f(); } while
# (count != 0) at -O1 and above; 14.2 (Debian 13's) keeps it.
set(compiler_version 14 "gcc 12.2's sh4 backend drops the test of a do-while loop that counts down to zero by what a call returns, at -O1 and above: the programs' read and write loops go on past zero, and showfile prints its error line in place of any file")
set(host "^sh4$")
# Debian's baseline, the SH-4 with its FPU. For -m4 gcc lets the
# assembler take the SH-4A's instructions too, and mark its objects so:
# the SH-4 alone here.
set(flags -m4 -Wa,--isa=sh4)
set(qemu qemu-sh4)
# The SH-4 (SH7750R) and the SH-4A (SH7785).
set(cpus sh7750r sh7785)
set(base_address 0x400000)
# Its kernels may be built for pages of 4, 8, 16 or 64 KiB (Debian's use 4).
set(page_size 0x10000)
# The SH-4 in the low bits of e_flags.
set(elf 32 little 42 0x1F 0x9)
set(sizes 1216 2496)
set(header sh4.h)
# Debian has no kernel for sh4 in its main archive: the test builds one,
# from Debian 13's source on (6.1's sh tree lacks a header that it
# includes), with gcc 14 (gcc 12's decompressor stops in its own checks).
# qemu's r2d loads only the raw zImage, and its console is the second
# serial port. Pages of 64 KiB boot, but the first fork of init dies.
set(kernels
    "name=sh4 build=sh4.config linux=sh image=arch/sh/boot/zImage qemu=qemu-system-sh4
     qemu_package=qemu-system-misc board=r2d cpu=sh7751r console=ttySC1 page_size=4096
     extra=-serial,null,-serial,mon:stdio")
