# 32-bit MIPS release 6, little-endian (mipsr6el): MIPS32R6, o32 (syscall).
set(name "little-endian MIPS32 release 6")
set(debian mipsr6el)
set(cross mipsisa32r6el-linux-gnu-)
# As for mipsel, on MIPS32R6, with the IEEE 754-2008 NaNs that release 6
# has.
set(flags -march=mips32r6 -mabi=32 -mnan=2008 -mno-abicalls -G0)
set(qemu qemu-mipsel)
set(cpus mips32r6-generic)
set(base_address 0x400000)
# Kernels run with pages of 4, 16 or 64 KiB.
set(page_size 0x10000)
# o32, MIPS32R6, NaN2008, no position-independent code and no abicalls.
set(elf 32 little 8 0xF000F406 0x90001400)
set(sizes 1408 3328)
set(header mips_o32.h)
# Debian's main archive has no kernel for mipsr6el: the test builds one.
set(kernels
    "name=mipsisa32r6el build=mipsisa32r6el.config linux=mips qemu=qemu-system-mipsel
     qemu_package=qemu-system-mips board=malta cpu=mips32r6-generic console=ttyS0 page_size=4096
     extra=-vga,none powers_off=no")
