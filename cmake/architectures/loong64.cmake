# LoongArch64, lp64d (loong64): syscall 0.
set(name "LoongArch64")
set(debian loong64)
set(cross loongarch64-linux-gnu-)
set(compiler_since 13)
set(host "^loongarch64$")
# Debian's baseline, which the 3A5000's la464 and every later core run.
set(flags -march=la64v1.0 -mabi=lp64d)
set(qemu qemu-loongarch64)
set(cpus la464)
set(base_address 0x400000)
# Its kernels are built with 4, 16 or 64 KiB pages (Debian's with 16 KiB).
set(page_size 0x10000)
# The lp64d ABI in the low bits of e_flags.
set(elf 64 little 258 0x7 0x3)
set(sizes 1472 3264)
set(header loong64.h)
# Debian's cross headers, qemu and kernels all have fstat again, which the
# tests would not notice: the statx in place of fstat64 is the check.
set(calls open=openat fstat64=statx mmap2=mmap ppoll_time64=ppoll clock_gettime64=clock_gettime)
# Unstable's kernel, an EFI program that qemu 10 starts with unstable's
# firmware (Debian 13 has neither, and qemu 7.2 cannot).
set(kernels
    "name=loong64 release=sid package=linux-image-loong64 qemu=qemu-system-loongarch64
     qemu_package=qemu-system-misc board=virt cpu=la464 console=ttyS0 page_size=16384
     firmware=qemu-efi-loongarch64:usr/share/qemu-efi-loongarch64/QEMU_EFI.fd extra=-m,1G")
