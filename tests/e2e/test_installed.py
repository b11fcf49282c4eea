"""The installed programs: static ELF 32-bit i386 executables, stripped."""

import os
import subprocess
import tempfile
import unittest

from elf import PT_DYNAMIC, PT_INTERP, Elf
from programs import program

BUILD_DIR = program("BUILD_DIR")
PROGRAMS = os.environ["PROGRAMS"].split(os.pathsep)
UNSTRIPPED = os.environ["UNSTRIPPED"].split(os.pathsep)


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.TemporaryDirectory()
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix.name],
                       check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        cls.prefix.cleanup()

    def test_static_i386_executables_without_interpreter(self):
        for name in PROGRAMS:
            with self.subTest(name):
                path = os.path.join(self.prefix.name, "bin", name)
                self.assertTrue(os.access(path, os.X_OK))
                elf = Elf(path)
                self.assertEqual((elf.elf_class, elf.byte_order), (1, 1), "ELF32, little-endian")
                self.assertEqual(elf.machine, 3, "EM_386")
                self.assertEqual(elf.type, 2, "ET_EXEC")
                self.assertNotIn(PT_INTERP, elf.segment_types)
                self.assertNotIn(PT_DYNAMIC, elf.segment_types)
                self.assertNotIn(".symtab", elf.section_names)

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
