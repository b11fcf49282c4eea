# 32-bit MIPS, big-endian, as routers run it: MIPS32R2, o32 (syscall).
set(name "big-endian MIPS")
set(debian mips)
set(cross mips-linux-gnu-)
set(host "^mips$")
# As for mipsel.
set(flags -march=mips32r2 -mabi=32 -mno-abicalls -G0)
set(qemu qemu-mips)
set(cpus 24Kc)
set(unit_cpus 24Kf)
set(base_address 0x400000)
set(page_size 0x10000)
set(elf 32 big 8 0xF000F006 0x70001000)
set(sizes 1664 3712)
set(header mips_o32.h)
# Debian has had no big-endian mips since Debian 10: the test builds its kernel.
set(kernels
    "name=mips build=mips.config linux=mips qemu=qemu-system-mips qemu_package=qemu-system-mips
     board=malta cpu=24Kf console=ttyS0 page_size=4096 extra=-vga,none powers_off=no")
