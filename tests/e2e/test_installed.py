"""The installed programs: static ELF executables of the architecture,
stripped down to their segments, laid out to load whatever page size its
kernels use, and read by the tools that read such files."""

import filecmp
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from elf import PF_R, PF_W, PF_X, PT_GNU_STACK, PT_LOAD, Elf, architecture
from programs import EMULATOR, Scratch, calls, command, program

BUILD_DIR = program("BUILD_DIR")
SOURCE_DIR = program("SOURCE_DIR")
STRIP = program("STRIP")
PROGRAMS = os.environ["PROGRAMS"].split(os.pathsep)
UNSTRIPPED = os.environ["UNSTRIPPED"].split(os.pathsep)
ARCHITECTURE = architecture(os.environ["ELF"], os.environ["PAGE_SIZE"])
MAKEFILE = b"all:\n\ttrue\n"
# Why this machine cannot run the programs (x32's where its kernel takes
# none), where it cannot: the tests that run them are skipped.
CANNOT_RUN = os.environ.get("CANNOT_RUN", "")


def strip_cuts_section_headers():
    """Whether this strip cuts the section header table itself (binutils
    2.41 on)."""
    done = subprocess.run([STRIP, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    return "--strip-section-headers" in done.stdout


def without_block_address(output, made):
    """showfile's output and calls, with each address in its block, which
    the kernel (or qemu) places anew on each run, written as block+offset."""
    block = int(next(call.result for call in made if call.name.startswith("mmap")), 0)

    def relative(text):
        def offset(found):
            address = int(found[0], 16)
            return f"block+{address - block}" if 0 <= address - block < 1 << 24 else found[0]
        return text and re.sub(r"0x[0-9a-f]+", offset, text)
    return output, [call._replace(arguments=relative(call.arguments), result=relative(call.result))
                    for call in made]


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
                # No symbols, and no sections at all: nothing that only a
                # linker or a debugger reads.
                self.assertEqual(elf.section_table, (0, 0, 0, 0), "section header table")

    def test_headers_give_two_segments_that_load_with_any_page_size_and_start_in_the_code(self):
        # Code and constants readable and executable, the variables readable
        # and writable, the stack not executable; each segment aligned to
        # the largest page that the architecture's kernels use, at an
        # address congruent to its place in the file, and no page of that
        # size shared, so that the writable one is never executable. Every
        # byte that a segment loads is in the file, and the entry starts in
        # the code (where it is a function descriptor, the descriptor's code
        # does).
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
                    self.assertLessEqual(segment.filesz, segment.memsz)
                    if segment.filesz:
                        self.assertLessEqual(segment.offset + segment.filesz, len(elf.data))
                self.assertLess((code.vaddr + code.memsz - 1) // page, variables.vaddr // page)
                self.assertEqual(code.offset, 0, "the code maps the headers too")
                start = elf.code_address(elf.entry)
                self.assertTrue(code.vaddr <= start < code.vaddr + code.filesz,
                                f"entry {elf.entry:#x} starts outside the code, at {start:#x}")

    def test_readelf_and_file_read_them_as_static_executables(self):
        kind = {1: "32-bit", 2: "64-bit"}[ARCHITECTURE.elf_class]
        for name in PROGRAMS:
            with self.subTest(name):
                path = os.path.join(self.prefix.name, "bin", name)
                done = subprocess.run(["readelf", "--wide", "--program-headers", path],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertEqual(done.stdout.count("\n  LOAD "), 2, done.stdout)
                described = subprocess.run(["file", "--brief", path], check=True,
                                           stdout=subprocess.PIPE, text=True).stdout
                self.assertRegex(described, f"^ELF {kind} [LM]SB executable, .*statically linked")

    @unittest.skipIf(CANNOT_RUN, CANNOT_RUN)
    def test_showfile_runs_as_the_build_trees_copy_does(self):
        # The same calls with the same arguments as the copy that the other
        # tests run, so that what they find holds for these.
        # Each from the same path, so that the stack that the kernel lays
        # out, and any address in it that a call takes, is the same.
        installed, unstripped = (os.path.join(self.prefix.name, "bin", "showfile"), UNSTRIPPED[0])
        runs = []
        with Scratch() as scratch:
            scratch.write("makefile", MAKEFILE)
            for path in (installed, unstripped):
                runs.append(without_block_address(*calls(scratch.copy_in(path), scratch.path)))
        self.assertEqual(runs[0][0], b"File object makefile\n\n" + MAKEFILE + b"\n")
        self.assertEqual(runs[0], runs[1])

    @unittest.skipIf(CANNOT_RUN, CANNOT_RUN)
    def test_showip_runs_where_nothing_it_sends_can_leave(self):
        # A network namespace of its own with no interface up.
        unshare = ["unshare", "--net"] if os.geteuid() == 0 else ["unshare", "--map-root-user", "--net"]
        if subprocess.run(unshare + ["true"], stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("no network namespace can be made here")
        done = subprocess.run(unshare + command(os.path.join(self.prefix.name, "bin", "showip")),
                              stdout=subprocess.PIPE, timeout=60)
        self.assertEqual((done.returncode, done.stdout), (0, b"\n0.0.0.0\n"))

    @unittest.skipIf(CANNOT_RUN, CANNOT_RUN)
    @unittest.skipIf(EMULATOR, "gdb runs this machine's own programs")
    @unittest.skipUnless(shutil.which("gdb"), "needs gdb, from the Debian package gdb")
    def test_gdb_debugs_them_with_the_build_trees_symbols(self):
        for name, unstripped in zip(PROGRAMS, UNSTRIPPED):
            with self.subTest(name), Scratch() as scratch:
                scratch.write("makefile", MAKEFILE)
                done = subprocess.run(
                    ["gdb", "--batch", "--nx", "-ex", f"symbol-file {unstripped}",
                     "-ex", "break print::str", "-ex", "run", "-ex", "info symbol $pc",
                     "-ex", "kill", os.path.join(self.prefix.name, "bin", name)],
                    cwd=scratch.path, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT, text=True, timeout=120)
                self.assertRegex(done.stdout, r"(?m)^print::str\(char const\*\) in section \.text",
                                 done.stdout)

    @unittest.skipUnless(strip_cuts_section_headers(), "this strip cannot cut section headers")
    def test_the_build_cuts_section_headers_as_strip_does(self):
        # Where strip cannot, cmake/strip_program.cmake does it alone: here,
        # where strip did it for the install, the two must agree byte for
        # byte.
        for name, unstripped in zip(PROGRAMS, UNSTRIPPED):
            with self.subTest(name), Scratch() as scratch:
                path = scratch.copy_in(unstripped)
                subprocess.run(["cmake", "-D", f"strip={STRIP}", "-D", f"program={path}",
                                "-D", "own_cut=ON", "-P",
                                os.path.join(SOURCE_DIR, "cmake", "strip_program.cmake")],
                               check=True)
                self.assertTrue(filecmp.cmp(path, os.path.join(self.prefix.name, "bin", name),
                                            shallow=False))

    def test_the_build_trees_copies_keep_their_symbols_for_the_debugger(self):
        for path in UNSTRIPPED:
            with self.subTest(os.path.basename(path)):
                self.assertIn(".symtab", Elf(path).section_names)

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
