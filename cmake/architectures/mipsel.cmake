# 32-bit MIPS, little-endian: MIPS32R2, o32 (syscall).
set(name "little-endian MIPS")
set(debian mipsel)
set(cross mipsel-linux-gnu-)
# o32 on MIPS32R2. Code that is not position-independent (no abicalls) and
# reaches no data through gp (-G0), so that _start sets up nothing.
set(flags -march=mips32r2 -mabi=32 -mno-abicalls -G0)
set(qemu qemu-mipsel)
# The routers' core, with no FPU. The tests' C library uses one: the 24Kf
# is the same MIPS32R2 with it.
set(cpus 24Kc)
set(unit_cpus 24Kf)
set(base_address 0x400000)
# Kernels run with pages of 4, 16 or 64 KiB.
set(page_size 0x10000)
# o32, MIPS32R2, no position-independent code and no abicalls: the
# programs load where they are linked.
set(elf 32 little 8 0xF000F006 0x70001000)
set(sizes 1664 3712)
set(header mips_o32.h)
# Debian 12 is the last release with mipsel and mips64el.
set(kernels
    "name=mipsel release=bookworm package=linux-image-4kc-malta qemu=qemu-system-mipsel
     qemu_package=qemu-system-mips board=malta cpu=24Kf console=ttyS0 page_size=4096
     extra=-vga,none")
