"""The installed programs: static ELF executables of the architecture,
stripped, laid out to load whatever page size its kernels use."""

import os
import subprocess
import tempfile
import unittest

from elf import PF_R, PF_W, PF_X, PT_GNU_STACK, PT_LOAD, Elf, architecture
from programs import program

BUILD_DIR = program("BUILD_DIR")
PROGRAMS = os.environ["PROGRAMS"].split(os.pathsep)
UNSTRIPPED = os.environ["UNSTRIPPED"].split(os.pathsep)
ARCHITECTURE = architecture(os.environ["ELF"], os.environ["PAGE_SIZE"])


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.TemporaryDirectory()
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix.name],
                       check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        cls.prefix.cleanup()

    def test_static_executables_of_the_architecture_without_interpreter(self):
        arch = ARCHITECTURE
        for name in PROGRAMS:
            with self.subTest(name):
                path = os.path.join(self.prefix.name, "bin", name)
                self.assertTrue(os.access(path, os.X_OK))
                elf = Elf(path)
                self.assertEqual((elf.elf_class, elf.byte_order), (arch.elf_class, arch.byte_order),
                                 "class, byte order")
                self.assertEqual(elf.machine, arch.machine)
                self.assertEqual(hex(elf.flags & arch.flags_mask), hex(arch.flags), "ABI flags")
                self.assertEqual(elf.type, 2, "ET_EXEC")
                self.assertNotIn(".symtab", elf.section_names)
                # Nothing that only a loader or a debugger would read.
                for section in (".ARM.attributes", ".riscv.attributes", ".MIPS.abiflags",
                                ".gnu.attributes", ".comment"):
                    self.assertNotIn(section, elf.section_names)

    def test_two_segments_that_load_with_any_page_size_of_the_architecture(self):
        # Code and constants readable and executable, the variables readable
        # and writable; each aligned to the largest page that the
        # architecture's kernels use, and no page of that size shared, so
        # that the writable one is never executable.
        page = ARCHITECTURE.page
        for name in PROGRAMS:
            with self.subTest(name):
                elf = Elf(os.path.join(self.prefix.name, "bin", name))
                self.assertEqual(elf.segment_types, [PT_LOAD, PT_LOAD, PT_GNU_STACK])
                code, variables, stack = elf.segments
                self.assertEqual((code.flags, variables.flags, stack.flags),
                                 (PF_R | PF_X, PF_R | PF_W, PF_R | PF_W))
                for segment in (code, variables):
                    self.assertEqual(segment.align, page)
                    self.assertEqual(segment.offset % page, segment.vaddr % page)
                self.assertLess((code.vaddr + code.memsz - 1) // page, variables.vaddr // page)

    def test_nothing_runs_before_the_entry(self):
        # A static that needs a constructor would be set up by start-up code
        # that these programs do not have.
        for path in UNSTRIPPED:
            with self.subTest(os.path.basename(path)):
                names = Elf(path).section_names
                for section in (".init_array", ".ctors", ".init", ".preinit_array"):
                    self.assertNotIn(section, names)


if __name__ == "__main__":
    unittest.main()
