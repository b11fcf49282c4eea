# Motorola 68k (m68k): trap #0. Debian's port runs on the Amiga's, Atari's
# and Macintosh's 68020 to 68060.
set(name "m68k")
set(debian m68k)
set(cross m68k-linux-gnu-)
set(host "^m68k$")
# Debian's baseline, the 68020 (with its FPU, which the code does not
# use), tuned for the 68020 to the 68060: without the 64-bit multiply and
# divide, which the 68060 leaves to the kernel to emulate.
set(flags -march=68020 -mtune=68020-60)
set(qemu qemu-m68k)
set(cpus m68020 m68040 m68060)
# The tests' C library and GoogleTest, built for the 68020, use its 64-bit
# multiply, which the 68060 leaves to the kernel to emulate and qemu-user
# does not: they stop there at their first one.
set(unit_cpus m68020 m68040)
set(base_address 0x80000000)
# Kernels run with pages of 4 or 8 KiB.
set(page_size 0x2000)
set(elf 32 big 4 0xFFFFFFFF 0)
set(sizes 1088 2496)
set(header m68k.h)
# Debian's main archive has no kernel for m68k: the test builds one.
set(kernels
    "name=m68k build=m68k.config linux=m68k qemu=qemu-system-m68k qemu_package=qemu-system-misc
     board=virt cpu=m68040 console=ttyGF0 page_size=4096")
