"""Just enough of the ELF format, 32-bit and 64-bit, to check how a program
was linked."""

import dataclasses
import struct

PT_LOAD, PT_DYNAMIC, PT_INTERP, PT_GNU_STACK = 1, 2, 3, 0x6474E551
PF_X, PF_W, PF_R = 1, 2, 4

LITTLE, BIG = 1, 2  # EI_DATA
EM_PPC64 = 21


@dataclasses.dataclass(frozen=True)
class Architecture:
    elf_class: int  # 1 for 32-bit, 2 for 64-bit
    byte_order: int
    machine: int
    flags_mask: int  # the bits of e_flags checked, and their value
    flags: int
    page: int  # the largest page that its kernels use


def architecture(elf, page_size):
    """The architecture as its entry describes it: elf holds the class (32
    or 64), the byte order (little or big), e_machine, the bits of e_flags
    checked and their value, as words; page_size is the largest page."""
    bits, order, machine, mask, flags = elf.split()
    return Architecture({"32": 1, "64": 2}[bits], {"little": LITTLE, "big": BIG}[order],
                        int(machine, 0), int(mask, 0), int(flags, 0), int(page_size, 0))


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
        # Every field in the file's own byte order.
        order = {LITTLE: "<", BIG: ">"}[self.byte_order]
        self._order = order
        header = order + ("HHIQQQIHHHHHH" if wide else "HHIIIIIHHHHHH")
        (self.type, self.machine, _, self.entry, phoff, shoff, self.flags, _, phentsize, phnum,
         shentsize, shnum, shstrndx) = struct.unpack_from(header, self.data, 16)
        # Where the section header table is said to be, and how it is laid
        # out: all zero where there is none.
        self.section_table = (shoff, shentsize, shnum, shstrndx)
        self.segments = []
        for i in range(phnum):
            at = phoff + i * phentsize
            if wide:
                p_type, flags, offset, vaddr, _, filesz, memsz, align = \
                    struct.unpack_from(order + "IIQQQQQQ", self.data, at)
            else:
                p_type, offset, vaddr, _, filesz, memsz, flags, align = \
                    struct.unpack_from(order + "IIIIIIII", self.data, at)
            self.segments.append(Segment(p_type, flags, offset, vaddr, filesz, memsz, align))
        self.segment_types = [s.type for s in self.segments]
        section = order + ("IIQQQQIIQQ" if wide else "IIIIIIIIII")
        sections = [struct.unpack_from(section, self.data, shoff + i * shentsize)
                    for i in range(shnum)]
        names_offset = sections[shstrndx][4] if sections else 0
        self.section_names = [self._name(names_offset + s[0]) for s in sections[1:]]

    def code_address(self, address):
        """Where the code of the function at address starts: address
        itself, or on 64-bit POWER's ELFv1 (ABI version 1 in e_flags, or 0
        where a linker marks none) the first word of the function
        descriptor that address names, as the kernel reads it."""
        if self.machine != EM_PPC64 or self.flags & 0x3 == 2:
            return address
        for s in self.segments:
            if s.type == PT_LOAD and s.vaddr <= address < s.vaddr + s.filesz:
                return struct.unpack_from(self._order + "Q", self.data,
                                          s.offset + address - s.vaddr)[0]
        raise ValueError(f"no function descriptor at {address:#x}")

    def _name(self, offset):
        return self.data[offset:self.data.index(b"\0", offset)].decode()
