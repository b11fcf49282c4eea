# 32-bit ARM, hard float (armhf): svc #0, in Thumb-2 code.
set(name "32-bit ARM")
set(debian armhf)
set(cross arm-linux-gnueabihf-)
set(host "^(arm|armv7.*|armv8l)$")
# Debian's armhf: ARMv7-A without hardware divide, VFPv3-D16, Thumb-2.
set(flags -march=armv7-a+fp -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb)
set(qemu qemu-arm)
# ARMv7-A without hardware divide. Its VFPv3 has 32 registers and NEON
# beside, which the compiler never uses with -mfpu=vfpv3-d16; qemu 10
# turns off both or neither, and qemu 7.2 cannot turn off the registers.
set(cpus cortex-a8)
set(base_address 0x10000)
set(page_size 0x1000)
# EABI version 5, hard float.
set(elf 32 little 40 0xFF000600 0x05000400)
set(sizes 1408 3072)
set(header arm.h)
set(kernels
    "name=armhf release=trixie package=linux-image-armmp qemu=qemu-system-arm
     qemu_package=qemu-system-arm board=virt cpu=cortex-a15 console=ttyAMA0 page_size=4096")
