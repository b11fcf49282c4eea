# Alpha: callsys.
set(name "Alpha")
set(debian alpha)
set(cross alpha-linux-gnu-)
set(host "^alpha$")
# Debian's baseline, the EV56 (its compiler's default from Debian 13 on):
# byte and word loads and stores (BWX), none of the EV6's extensions.
# All of the programs' code is within reach of a branch and shares one
# gp, which a call then neither loads nor computes again.
set(flags -mcpu=ev56 -msmall-text)
set(qemu qemu-alpha)
# The baseline, and the EV67 of the later workstations and servers.
set(cpus ev56 ev67)
set(base_address 0x120000000)
# Debian's kernels use 8 KiB pages.
set(page_size 0x2000)
set(elf 64 little 0x9026 0xFFFFFFFF 0)
set(sizes 2496 5120)
set(header alpha.h)
set(calls mmap2=mmap ppoll_time64=ppoll clock_gettime64=clock_gettime)
# Debian's main archive has no kernel for alpha: the test builds one.
# Linux 6.12 (Debian 13's source) does not build for alpha: the test
# says why and is skipped there (tests/kernel/kernels.py).
set(kernels
    "name=alpha build=alpha.config linux=alpha qemu=qemu-system-alpha qemu_package=qemu-system-misc
     board=clipper cpu=ev67 console=ttyS0 page_size=8192 extra=-vga,none linking=dynamic")
# The kernel leaves pv unset, from which _start computes gp.
set(start runtime/start_alpha.cpp)
# Static programs of Debian 12's toolchain for Alpha (gcc 12, its C
# library 2.36) crash as they start, under qemu 7.2 and 10 alike; those of
# Debian 13's run.
set(unit_since 13 "static programs of Debian 12's toolchain for alpha crash as they start, under qemu 7.2 and 10 alike")
