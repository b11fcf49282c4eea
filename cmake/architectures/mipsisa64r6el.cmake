# 64-bit MIPS release 6, little-endian (mips64r6el): MIPS64R6, n64
# (syscall).
set(name "little-endian MIPS64 release 6")
set(debian mips64r6el)
set(cross mipsisa64r6el-linux-gnuabi64-)
# As for mips64el, on MIPS64R6, with the IEEE 754-2008 NaNs that release 6
# has.
set(flags -march=mips64r6 -mabi=64 -mnan=2008 -mno-abicalls -G0 -msym32)
set(qemu qemu-mips64el)
# Imagination's I6400.
set(cpus I6400)
set(base_address 0x400000)
# Kernels run with pages of 4, 16 or 64 KiB.
set(page_size 0x10000)
# n64, MIPS64R6, NaN2008.
set(elf 64 little 8 0xF000F406 0xA0000400)
set(sizes 1536 3456)
set(header mips_n64.h)
# As for mips64el: the tests load low, below the linker's 0x120000000.
set(unit_link_flags -Wl,-Ttext-segment=0x10000000)
set(calls fstat64=fstat mmap2=mmap ppoll_time64=ppoll clock_gettime64=clock_gettime)
# Debian's main archive has no kernel for mips64r6el: the test builds one.
set(kernels
    "name=mipsisa64r6el build=mipsisa64r6el.config linux=mips qemu=qemu-system-mips64el
     qemu_package=qemu-system-mips board=malta cpu=I6400 console=ttyS0 page_size=4096
     extra=-vga,none powers_off=no")
