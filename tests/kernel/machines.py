"""The machines that boot Debian's own kernels under qemu-system: each
kernel from the newest Debian release that has it, in each page size that
Debian builds it with. One entry holds all that one machine needs."""

import dataclasses


@dataclasses.dataclass(frozen=True)
class Machine:
    name: str
    arch: str  # Debian's name of the architecture
    release: str  # the codename of the Debian release that the kernel comes from
    package: str  # linux-image-<flavour>, which depends on the newest image of the flavour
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


MACHINES = (
    Machine("arm64", "arm64", "trixie", "linux-image-arm64", "qemu-system-aarch64",
            "virt", "cortex-a53", "ttyAMA0", 4096, 8),
    # A cortex-a53 has no 16 KiB granule: the kernel would stop before its first word.
    Machine("arm64-16k", "arm64", "trixie", "linux-image-arm64-16k", "qemu-system-aarch64",
            "virt", "max", "ttyAMA0", 16384, 8),
    Machine("armhf", "armhf", "trixie", "linux-image-armmp", "qemu-system-arm",
            "virt", "cortex-a15", "ttyAMA0", 4096, 4),
    # The kernel's power-domain driver oopses on qemu's model of the board,
    # and the board cannot power off.
    Machine("armel", "armel", "trixie", "linux-image-rpi", "qemu-system-arm",
            "raspi0", "arm1176", "ttyAMA0", 4096, 4,
            kernel_arguments=("initcall_blacklist=bcm2835_pm_driver_init",),
            dtb="bcm2835-rpi-zero.dtb", powers_off=False),
    Machine("ppc64el", "ppc64el", "trixie", "linux-image-powerpc64le", "qemu-system-ppc64",
            "pseries", "power8", "hvc0", 4096, 8, extra=("-vga", "none")),
    Machine("ppc64el-64k", "ppc64el", "trixie", "linux-image-powerpc64le-64k", "qemu-system-ppc64",
            "pseries", "power8", "hvc0", 65536, 8, extra=("-vga", "none")),
    Machine("s390x", "s390x", "trixie", "linux-image-s390x", "qemu-system-s390x",
            "s390-ccw-virtio", "qemu", "ttysclp0", 4096, 8),
    Machine("riscv64", "riscv64", "trixie", "linux-image-riscv64", "qemu-system-riscv64",
            "virt", "rv64", "ttyS0", 4096, 8),
    # Debian 12 is the last release with mipsel and mips64el.
    Machine("mipsel", "mipsel", "bookworm", "linux-image-4kc-malta", "qemu-system-mipsel",
            "malta", "24Kf", "ttyS0", 4096, 4, extra=("-vga", "none")),
    Machine("mips64el", "mips64el", "bookworm", "linux-image-5kc-malta", "qemu-system-mips64el",
            "malta", "5KEc", "ttyS0", 4096, 8, extra=("-vga", "none")),
)

# Why the others have no machine here.
WITHOUT = {
    "mips": "Debian has had no big-endian mips since Debian 10",
}


def machines_of(arch):
    return [machine for machine in MACHINES if machine.arch == arch]
