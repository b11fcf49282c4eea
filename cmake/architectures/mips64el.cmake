# 64-bit MIPS, little-endian: MIPS64R2, n64 (syscall).
set(name "little-endian MIPS64")
set(debian mips64el)
set(cross mips64el-linux-gnuabi64-)
set(host "^mips64$")
# n64 on MIPS64R2, without abicalls or gp as for o32; the programs load
# low, so every address fits 32 bits and takes two instructions.
set(flags -march=mips64r2 -mabi=64 -mno-abicalls -G0 -msym32)
set(qemu qemu-mips64el)
set(cpus MIPS64R2-generic)
set(base_address 0x400000)
set(page_size 0x10000)
# n64 has no flag of its own: a 64-bit class with no o32 or EABI flag.
set(elf 64 little 8 0xF000F006 0x80000000)
set(sizes 1984 4096)
set(header mips_n64.h)
# The modules take every address for 32 bits (-msym32): the tests load
# low, as the programs do.
set(unit_link_flags -Wl,-Ttext-segment=0x10000000)
set(calls fstat64=fstat mmap2=mmap ppoll_time64=ppoll clock_gettime64=clock_gettime)
# Debian 12 is the last release with mipsel and mips64el.
set(kernels
    "name=mips64el release=bookworm package=linux-image-5kc-malta qemu=qemu-system-mips64el
     qemu_package=qemu-system-mips board=malta cpu=5KEc console=ttyS0 page_size=4096
     extra=-vga,none")
