"""The machines that boot real kernels of the architecture under
qemu-system: Debian's own, each from the newest Debian release that has
it, in each page size that Debian builds it with, or where Debian's
archive has none, one that the test builds (kernels.py). The
architecture's entry in
cmake/architectures/ lists them (its field kernels), and CTest passes them
in KERNELS, each machine's key=value words, the machines separated by |;
or "none: " and why the architecture has none."""

import dataclasses
import functools
import os
import subprocess


@dataclasses.dataclass(frozen=True)
class Machine:
    name: str
    arch: str  # Debian's name of the architecture
    qemu: str
    board: str  # or its names, comma-separated, where a later qemu renamed it
    cpu: str
    console: str
    page_size: int  # as the kernel is built
    word_size: int  # bytes of an entry of busybox's auxiliary vector
    extra: tuple = ()  # more of qemu's arguments
    kernel_arguments: tuple = ()
    dtb: str = ""  # the device tree in the kernel package, for a board that has none of its own
    powers_off: bool = True
    firmware: str = ""  # package:path of the firmware that qemu starts the kernel with, if any
    # Debian's kernel: the codename of the release that it comes from, and
    # linux-image-<flavour>, which depends on the newest image of the flavour.
    release: str = ""
    package: str = ""
    # Or the kernel built here: the fragment of its configuration beside the
    # entry, the kernel's name of the architecture and the image that qemu boots.
    build: str = ""
    linux_arch: str = ""
    image: str = "vmlinux"

    def qemu_board(self):
        """The first of the board's names that this machine's qemu knows."""
        names = self.board.split(",")
        known = boards_of(self.qemu)
        return next((name for name in names if name in known), names[0])

    def qemu_arguments(self):
        return ["-M", self.qemu_board(), "-cpu", self.cpu, *self.extra]


@functools.cache
def boards_of(qemu):
    """The boards that qemu lists, under the heading of its list."""
    listed = subprocess.run([qemu, "-machine", "help"], capture_output=True, text=True).stdout
    return {line.split()[0] for line in listed.splitlines()[1:] if line.strip()}


def machine(words, arch, word_size):
    """The Machine of one of the entry's strings, on an architecture of
    word_size bytes unless the string names its own (a busybox of another
    word size than the programs'); extra and arguments are comma-separated."""
    fields = dict(word.split("=", 1) for word in words.split())

    def listed(key):
        return tuple(fields[key].split(",")) if key in fields else ()

    return Machine(fields["name"], arch, fields["qemu"],
                   fields["board"], fields["cpu"], fields["console"], int(fields["page_size"]),
                   int(fields.get("word_size", word_size)), extra=listed("extra"),
                   kernel_arguments=listed("arguments"),
                   dtb=fields.get("dtb", ""), powers_off=fields.get("powers_off", "yes") == "yes",
                   firmware=fields.get("firmware", ""), release=fields.get("release", ""),
                   package=fields.get("package", ""), build=fields.get("build", ""),
                   linux_arch=fields.get("linux", ""), image=fields.get("image", "vmlinux"))


_ARCH = os.environ.get("DEBIAN_ARCH", "")
_KERNELS = os.environ.get("KERNELS", "")
if _KERNELS.startswith("none:"):
    MACHINES = ()
    # Why the architecture has no machine here.
    WITHOUT = {_ARCH: _KERNELS.removeprefix("none:").strip()}
else:
    MACHINES = tuple(machine(words, _ARCH, int(os.environ["WORD_SIZE"]))
                     for words in _KERNELS.split("|") if words.strip())
    WITHOUT = {}


def machines_of(arch):
    return [machine for machine in MACHINES if machine.arch == arch]
