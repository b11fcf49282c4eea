# PA-RISC, 32-bit (hppa): ble 0x100(%sr2, %r0).
set(name "PA-RISC")
set(debian hppa)
set(cross hppa-linux-gnu-)
set(host "^parisc$")
# Debian's baseline, PA-RISC 1.1. Every call stays in one space, so an
# indirect call branches directly rather than through libgcc's $$dyncall.
set(flags -march=1.1 -mfast-indirect-calls)
set(qemu qemu-hppa)
set(cpus hppa)
set(base_address 0x10000)
# Its kernels may be built for pages of 4, 16 or 64 KiB (Debian's use 4).
set(page_size 0x10000)
# PA-RISC 1.1.
set(elf 32 big 15 0xFFFF 0x0210)
set(sizes 1600 3456)
set(header hppa.h)
# The code reaches its data through dp, which nothing but the program sets.
set(start runtime/start_hppa.cpp)
# GoogleTest compiled without optimisation crashes in its static
# initialisers under qemu 7.2 and 10 alike; compiled with -O1 it runs.
set(unit_flags -O1)
# Debian's main archive has no kernel for hppa: the test builds one. qemu
# 10 names its board B160L, which 7.2 names hppa.
set(kernels
    "name=hppa build=hppa.config linux=parisc qemu=qemu-system-hppa qemu_package=qemu-system-misc
     board=B160L,hppa cpu=hppa console=ttyS0 page_size=4096 extra=-vga,none")
