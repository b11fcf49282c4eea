"""Just enough of the ELF format, 32-bit and 64-bit, to check how a program
was linked."""

import dataclasses
import struct

PT_LOAD, PT_DYNAMIC, PT_INTERP, PT_GNU_STACK = 1, 2, 3, 0x6474E551
PF_X, PF_W, PF_R = 1, 2, 4

# The architectures: ELF class (1 for 32-bit, 2 for 64-bit), machine, and
# the largest page that their kernels use.
ARCHITECTURES = {
    "i386": (1, 3, 0x1000),
    "x86_64": (2, 62, 0x1000),
    "aarch64": (2, 183, 0x10000),
    "arm": (1, 40, 0x1000),
    "riscv64": (2, 243, 0x1000),
}


@dataclasses.dataclass(frozen=True)
class Segment:
    type: int
    flags: int
    offset: int
    vaddr: int
    filesz: int
    memsz: int
    align: int


class Elf:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        ident = self.data[:16]
        if ident[:4] != b"\x7fELF":
            raise ValueError(f"{path} is not ELF")
        self.elf_class, self.byte_order = ident[4], ident[5]
        wide = self.elf_class == 2
        header = "<HHIQQQIHHHHHH" if wide else "<HHIIIIIHHHHHH"
        (self.type, self.machine, _, self.entry, phoff, shoff, self.flags, _, phentsize, phnum,
         shentsize, shnum, shstrndx) = struct.unpack_from(header, self.data, 16)
        self.segments = []
        for i in range(phnum):
            at = phoff + i * phentsize
            if wide:
                p_type, flags, offset, vaddr, _, filesz, memsz, align = \
                    struct.unpack_from("<IIQQQQQQ", self.data, at)
            else:
                p_type, offset, vaddr, _, filesz, memsz, flags, align = \
                    struct.unpack_from("<IIIIIIII", self.data, at)
            self.segments.append(Segment(p_type, flags, offset, vaddr, filesz, memsz, align))
        self.segment_types = [s.type for s in self.segments]
        section = "<IIQQQQIIQQ" if wide else "<IIIIIIIIII"
        sections = [struct.unpack_from(section, self.data, shoff + i * shentsize)
                    for i in range(shnum)]
        names_offset = sections[shstrndx][4] if sections else 0
        self.section_names = [self._name(names_offset + s[0]) for s in sections[1:]]

    def _name(self, offset):
        return self.data[offset:self.data.index(b"\0", offset)].decode()
