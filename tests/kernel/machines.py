"""The machines that boot Debian 12's kernels under qemu-system, by
Debian's name of the architecture."""

import dataclasses


@dataclasses.dataclass(frozen=True)
class Machine:
    flavour: str  # of linux-image-<flavour>
    qemu: str
    board: str
    cpu: str
    console: str
    page_size: int  # as the kernel is built
    word_size: int  # bytes of an entry of the auxiliary vector
    extra: tuple = ()  # more of qemu's arguments
    kernel_arguments: tuple = ()
    dtb: str = ""  # the device tree in the kernel package, for a board that has none of its own
    powers_off: bool = True

    def qemu_arguments(self):
        return ["-M", self.board, "-cpu", self.cpu, *self.extra]


MACHINES = {
    "arm64": Machine("arm64", "qemu-system-aarch64", "virt", "cortex-a53", "ttyAMA0", 4096, 8),
    "armhf": Machine("armmp", "qemu-system-arm", "virt", "cortex-a15", "ttyAMA0", 4096, 4),
    # The kernel's power-domain driver oopses on qemu's model of the board,
    # and the board cannot power off.
    "armel": Machine("rpi", "qemu-system-arm", "raspi0", "arm1176", "ttyAMA0", 4096, 4,
                     kernel_arguments=("initcall_blacklist=bcm2835_pm_driver_init",),
                     dtb="bcm2835-rpi-zero.dtb", powers_off=False),
    "ppc64el": Machine("powerpc64le", "qemu-system-ppc64", "pseries", "power8", "hvc0", 65536, 8,
                       extra=("-vga", "none")),
    "s390x": Machine("s390x", "qemu-system-s390x", "s390-ccw-virtio", "qemu", "ttysclp0", 4096, 8),
    "mipsel": Machine("4kc-malta", "qemu-system-mipsel", "malta", "24Kf", "ttyS0", 4096, 4,
                      extra=("-vga", "none")),
    "mips64el": Machine("5kc-malta", "qemu-system-mips64el", "malta", "5KEc", "ttyS0", 4096, 8,
                        extra=("-vga", "none")),
}

# Why the others have no machine here.
WITHOUT = {
    "riscv64": "Debian 12 has no kernel for riscv64",
    "mips": "Debian 12 has no kernel for mips",
}
