# 32-bit PowerPC, big-endian, SysV ABI (sc): the routers' e500v2 (NXP's
# mpc85xx) and AMCC's 464, and the Power Macs' G3 and G4.
set(name "32-bit PowerPC")
set(debian powerpc)
set(cross powerpc-linux-gnu-)
set(host "^ppc$")
# The integer instructions that every one of those has: the e500v2 has no
# classic FPU and the 750 and 464 no isel, and none of it needs AltiVec.
set(flags -mcpu=powerpc -msoft-float -mno-isel -mno-altivec -mmultiple)
set(qemu qemu-ppc)
set(cpus e500v2 750 460exb)
# The tests' C library uses the classic FPU, which the e500v2 lacks.
set(unit_cpus 750 460exb)
set(base_address 0x10000000)
# Kernels run with pages of 4, 16 or 64 KiB.
set(page_size 0x10000)
set(elf 32 big 20 0xFFFFFFFF 0)
set(sizes 1536 3456)
set(header powerpc32.h)
# Debian's main archive has no kernel for powerpc: the test builds one.
set(kernels
    "name=powerpc build=powerpc.config linux=powerpc qemu=qemu-system-ppc qemu_package=qemu-system-ppc
     board=ppce500 cpu=e500mc console=ttyS0 page_size=4096 powers_off=no")
# gcc's register restores at the size-optimising level.
set(sources runtime/restore_powerpc.cpp)
