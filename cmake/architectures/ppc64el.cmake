# 64-bit POWER, little-endian, ELFv2: sc.
set(name "little-endian 64-bit POWER")
set(debian ppc64el)
set(cross powerpc64le-linux-gnu-)
set(host "^ppc64le$")
set(flags -mcpu=power8 -mabi=elfv2)
set(qemu qemu-ppc64le)
set(cpus power8)
set(base_address 0x10000000)
# Debian's kernels use 64 KiB pages.
set(page_size 0x10000)
# ELFv2.
set(elf 64 little 21 0x3 0x2)
set(sizes 1920 4352)
set(header powerpc64.h)
set(calls fstat64=fstat mmap2=mmap ppoll_time64=ppoll clock_gettime64=clock_gettime)
set(kernels
    "name=ppc64el release=trixie package=linux-image-powerpc64le qemu=qemu-system-ppc64
     qemu_package=qemu-system-ppc board=pseries cpu=power8 console=hvc0 page_size=4096
     extra=-vga,none"
    "name=ppc64el-64k release=trixie package=linux-image-powerpc64le-64k qemu=qemu-system-ppc64
     qemu_package=qemu-system-ppc board=pseries cpu=power8 console=hvc0 page_size=65536
     extra=-vga,none")
