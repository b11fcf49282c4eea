# 64-bit MIPS, big-endian, as Cavium's Octeon routers run it: MIPS64R2, n64
# (syscall).
set(name "big-endian MIPS64")
set(debian mips64)
set(cross mips64-linux-gnuabi64-)
# As for mips64el.
set(flags -march=mips64r2 -mabi=64 -mno-abicalls -G0 -msym32)
set(qemu qemu-mips64)
set(cpus MIPS64R2-generic Octeon68XX)
# qemu's Octeon68XX has no FPU, which the tests' C library uses.
set(unit_cpus MIPS64R2-generic)
set(base_address 0x400000)
set(page_size 0x10000)
set(elf 64 big 8 0xF000F006 0x80000000)
set(sizes 1792 3712)
set(header mips_n64.h)
set(unit_link_flags -Wl,-Ttext-segment=0x10000000)
set(calls fstat64=fstat mmap2=mmap ppoll_time64=ppoll clock_gettime64=clock_gettime)
# Debian's main archive has no kernel for big-endian mips64: the test builds one.
set(kernels
    "name=mips64 build=mips64.config linux=mips qemu=qemu-system-mips64 qemu_package=qemu-system-mips
     board=malta cpu=MIPS64R2-generic console=ttyS0 page_size=4096 extra=-vga,none powers_off=no")
