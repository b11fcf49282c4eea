# RISC-V 64: ecall.
set(name "RISC-V 64")
set(debian riscv64)
set(cross riscv64-linux-gnu-)
set(host "^riscv64$")
set(flags -march=rv64gc -mabi=lp64d)
set(qemu qemu-riscv64)
# SiFive's U54, RV64GC and nothing later: qemu's generic rv64 has the
# bit-manipulation extensions and more besides.
set(cpus sifive-u54)
set(base_address 0x10000)
set(page_size 0x1000)
# Compressed instructions, the double-float ABI.
set(elf 64 little 243 0xFFFFFFFF 0x5)
set(sizes 1408 3072)
set(header riscv64.h)
set(calls open=openat fstat64=fstat mmap2=mmap ppoll_time64=ppoll clock_gettime64=clock_gettime)
set(kernels
    "name=riscv64 release=trixie package=linux-image-riscv64 qemu=qemu-system-riscv64
     qemu_package=qemu-system-misc board=virt cpu=rv64 console=ttyS0 page_size=4096")
