"""Just enough of the ELF format, 32-bit and 64-bit, to check how a program
was linked."""

import dataclasses
import struct

PT_LOAD, PT_DYNAMIC, PT_INTERP, PT_GNU_STACK = 1, 2, 3, 0x6474E551
PF_X, PF_W, PF_R = 1, 2, 4

LITTLE, BIG = 1, 2  # EI_DATA

# The bits of e_flags that say which ABI a program follows.
EF_ARM_EABI_MASK, EF_ARM_EABI_VER5 = 0xFF000000, 0x05000000
EF_ARM_ABI_FLOAT_SOFT, EF_ARM_ABI_FLOAT_HARD = 0x200, 0x400
EF_MIPS_ABI, EF_MIPS_ABI_O32 = 0x0000F000, 0x00001000
EF_MIPS_ARCH, EF_MIPS_ARCH_32R2, EF_MIPS_ARCH_64R2 = 0xF0000000, 0x70000000, 0x80000000
EF_MIPS_PIC, EF_MIPS_CPIC = 0x2, 0x4
EF_PPC64_ABI, ELFV2 = 0x3, 2
EF_RISCV_RVC, EF_RISCV_FLOAT_ABI_DOUBLE = 0x1, 0x4


@dataclasses.dataclass(frozen=True)
class Architecture:
    elf_class: int  # 1 for 32-bit, 2 for 64-bit
    byte_order: int
    machine: int
    flags_mask: int  # the bits of e_flags checked, and their value
    flags: int
    page: int  # the largest page that its kernels use


_ARM = EF_ARM_EABI_MASK | EF_ARM_ABI_FLOAT_SOFT | EF_ARM_ABI_FLOAT_HARD
# No position-independent code, no abicalls: the programs load where they
# are linked.
_MIPS = EF_MIPS_ABI | EF_MIPS_ARCH | EF_MIPS_PIC | EF_MIPS_CPIC

ARCHITECTURES = {
    "i386": Architecture(1, LITTLE, 3, 0xFFFFFFFF, 0, 0x1000),
    "x86_64": Architecture(2, LITTLE, 62, 0xFFFFFFFF, 0, 0x1000),
    "aarch64": Architecture(2, LITTLE, 183, 0xFFFFFFFF, 0, 0x10000),
    "arm": Architecture(1, LITTLE, 40, _ARM, EF_ARM_EABI_VER5 | EF_ARM_ABI_FLOAT_HARD, 0x1000),
    "riscv64": Architecture(2, LITTLE, 243, 0xFFFFFFFF,
                            EF_RISCV_RVC | EF_RISCV_FLOAT_ABI_DOUBLE, 0x1000),
    "armel": Architecture(1, LITTLE, 40, _ARM, EF_ARM_EABI_VER5 | EF_ARM_ABI_FLOAT_SOFT, 0x1000),
    "mipsel": Architecture(1, LITTLE, 8, _MIPS, EF_MIPS_ABI_O32 | EF_MIPS_ARCH_32R2, 0x10000),
    "mips": Architecture(1, BIG, 8, _MIPS, EF_MIPS_ABI_O32 | EF_MIPS_ARCH_32R2, 0x10000),
    # n64 has no flag of its own: a 64-bit class with no o32 or EABI flag.
    "mips64el": Architecture(2, LITTLE, 8, _MIPS, EF_MIPS_ARCH_64R2, 0x10000),
    "ppc64el": Architecture(2, LITTLE, 21, EF_PPC64_ABI, ELFV2, 0x10000),
    "s390x": Architecture(2, BIG, 22, 0xFFFFFFFF, 0, 0x1000),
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
        # Every field in the file's own byte order.
        order = {LITTLE: "<", BIG: ">"}[self.byte_order]
        header = order + ("HHIQQQIHHHHHH" if wide else "HHIIIIIHHHHHH")
        (self.type, self.machine, _, self.entry, phoff, shoff, self.flags, _, phentsize, phnum,
         shentsize, shnum, shstrndx) = struct.unpack_from(header, self.data, 16)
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

    def _name(self, offset):
        return self.data[offset:self.data.index(b"\0", offset)].decode()
