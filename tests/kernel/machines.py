"""The machine that boots Debian's kernel of the architecture under
qemu-system, as the kernel field of the architecture's entry in
cmake/architectures/ describes it."""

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


def machine(kernel, word_size):
    """The Machine of the entry's kernel field, words of key=value (extra
    and arguments comma-separated), on a machine of word_size bytes; None
    where the field says "none: " and why."""
    if kernel.startswith("none:"):
        return None
    fields = dict(word.split("=", 1) for word in kernel.split())

    def listed(key):
        return tuple(fields[key].split(",")) if key in fields else ()

    return Machine(fields["flavour"], fields["qemu"], fields["board"], fields["cpu"],
                   fields["console"], int(fields["page_size"]), word_size, extra=listed("extra"),
                   kernel_arguments=listed("arguments"), dtb=fields.get("dtb", ""),
                   powers_off=fields.get("powers_off", "yes") == "yes")
