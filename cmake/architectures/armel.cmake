# 32-bit ARM, soft float (armel): svc #0, in ARM state.
set(name "ARMv5")
set(debian armel)
set(cross arm-linux-gnueabi-)
set(host "^armv[56].*$")
# Debian's armel: ARMv5TE in ARM state, soft float. No Thumb-2, no movw
# and movt, no divide.
set(flags -march=armv5te -marm -mfloat-abi=soft)
set(qemu qemu-arm)
set(cpus arm926)
set(base_address 0x10000)
set(page_size 0x1000)
# EABI version 5, soft float.
set(elf 32 little 40 0xFF000600 0x05000200)
set(sizes 1408 3328)
set(header arm.h)
# The kernel's power-domain driver oopses on qemu's model of the board,
# and the board cannot power off.
set(kernels
    "name=armel release=trixie package=linux-image-rpi qemu=qemu-system-arm
     qemu_package=qemu-system-arm board=raspi0 cpu=arm1176 console=ttyAMA0 page_size=4096
     arguments=initcall_blacklist=bcm2835_pm_driver_init dtb=bcm2835-rpi-zero.dtb powers_off=no")
