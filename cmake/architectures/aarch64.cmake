# 64-bit ARM: svc #0.
set(name "AArch64")
set(debian arm64)
set(cross aarch64-linux-gnu-)
set(host "^(aarch64|arm64)$")
# The tiny code model reaches everything within 1 MiB in one instruction.
# The same code whatever the compiler's default: Debian 13's signs return
# addresses and marks branch targets, as x86 compilers add
# -fcf-protection.
set(flags -march=armv8-a -mcmodel=tiny -mbranch-protection=none)
set(qemu qemu-aarch64)
# ARMv8.0, as the routers' and the Raspberry Pi 3's cores.
set(cpus cortex-a53)
set(base_address 0x400000)
# Kernels run with pages of 4, 16 or 64 KiB.
set(page_size 0x10000)
set(elf 64 little 183 0xFFFFFFFF 0)
set(sizes 1408 3072)
set(header aarch64.h)
set(calls open=openat fstat64=fstat mmap2=mmap ppoll_time64=ppoll clock_gettime64=clock_gettime)
# The modules are compiled for the tiny code model, which reaches no more
# than 1 MiB: a program with GoogleTest and the C library in it is larger.
set(unit_tests "none for aarch64, whose modules cannot link into them")
set(kernels
    "name=arm64 release=trixie package=linux-image-arm64 qemu=qemu-system-aarch64
     qemu_package=qemu-system-arm board=virt cpu=cortex-a53 console=ttyAMA0 page_size=4096"
    # A cortex-a53 has no 16 KiB granule: the kernel would stop before its first word.
    "name=arm64-16k release=trixie package=linux-image-arm64-16k qemu=qemu-system-aarch64
     qemu_package=qemu-system-arm board=virt cpu=max console=ttyAMA0 page_size=16384")
