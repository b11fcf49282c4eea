"""Just enough of the ELF format to check how a program was linked."""

import struct

PT_DYNAMIC, PT_INTERP = 2, 3


class Elf:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        ident = self.data[:16]
        if ident[:4] != b"\x7fELF":
            raise ValueError(f"{path} is not ELF")
        self.elf_class, self.byte_order = ident[4], ident[5]
        (self.type, self.machine, _, self.entry, phoff, shoff, _, _, phentsize, phnum,
         shentsize, shnum, shstrndx) = struct.unpack_from("<HHIIIIIHHHHHH", self.data, 16)
        self.segment_types = [struct.unpack_from("<I", self.data, phoff + i * phentsize)[0]
                              for i in range(phnum)]
        sections = [struct.unpack_from("<IIIIII", self.data, shoff + i * shentsize)
                    for i in range(shnum)]
        names_offset = sections[shstrndx][4] if sections else 0
        self.section_names = [self._name(names_offset + s[0]) for s in sections[1:]]

    def _name(self, offset):
        return self.data[offset:self.data.index(b"\0", offset)].decode()
