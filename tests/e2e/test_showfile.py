"""showfile as a process: exact output and exit status in each situation."""

import os
import random
import re
import unittest

from programs import Scratch, call_name, calls, command, file_calls, namespace_root, program, run

SHOWFILE = program("SHOWFILE")
SHOWFILE_FRAME_POINTER = program("SHOWFILE_FRAME_POINTER")
ALIGNED_ENTRY = program("ALIGNED_ENTRY")
# The 32-bit architectures open files over 2 GiB with O_LARGEFILE, whose
# value differs between them; on the others it is implied.
LARGE_FILES = ["O_LARGEFILE"] if os.environ["ELF"].split()[0] == "32" else []
HEADING = b"File object makefile\n\n"
ERROR = b"An error occurred while opening the file\n"


class Showfile(unittest.TestCase):
    def show(self, content=None, mode=0o644, args=(), unprivileged=False, showfile=SHOWFILE):
        with Scratch() as scratch:
            if content is not None:
                scratch.write("makefile", content, mode)
            binary = scratch.copy_in(showfile)
            return run(command(binary, *args), scratch.path, unprivileged)

    def test_output_is_heading_empty_line_content_newline(self):
        cases = {
            "ordinary": (b"all:\n\tcc -o x x.c", HEADING + b"all:\n\tcc -o x x.c\n"),
            "empty": (b"", HEADING + b"\n"),
            "ending in a newline": (b"all:\n", HEADING + b"all:\n\n"),
            "holding a zero byte": (b"before\0after", HEADING + b"before\n"),
        }
        for name, (content, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(self.show(content), (0, expected))

    def test_arguments_change_nothing(self):
        self.assertEqual(self.show(b"x", args=["other", "--help", ""]), (0, HEADING + b"x\n"))

    def test_error_line_when_the_file_cannot_be_opened(self):
        self.assertEqual(self.show(None), (0, ERROR))

    @unittest.skipIf(namespace_root(), "root of a user namespace reads any file and cannot become nobody")
    def test_error_line_when_the_file_cannot_be_read(self):
        self.assertEqual(self.show(b"secret", mode=0o000, unprivileged=True), (0, ERROR))

    def test_error_line_when_the_record_size_would_not_fit_its_32_bits(self):
        # Sparse makefiles whose records (their sizes and 40 bytes) are
        # 4 GiB, 4 GiB and one byte, which would wrap to a single byte, and
        # 5 GiB.
        for size in ((1 << 32) - 40, (1 << 32) - 39, 5 << 30):
            with self.subTest(size=size), Scratch() as scratch:
                os.truncate(scratch.write("makefile", b""), size)
                self.assertEqual(run(command(SHOWFILE), scratch.path), (0, ERROR))

    def test_a_directory_named_makefile_shows_empty_content(self):
        with Scratch() as scratch:
            os.mkdir(os.path.join(scratch.path, "makefile"))
            self.assertEqual(run(command(SHOWFILE), scratch.path), (0, HEADING + b"\n"))

    def test_a_makefile_that_is_a_link_shows_the_file_it_names(self):
        with Scratch() as scratch:
            scratch.write("real", b"linked")
            os.symlink("real", os.path.join(scratch.path, "makefile"))
            self.assertEqual(run(command(SHOWFILE), scratch.path), (0, HEADING + b"linked\n"))

    def test_frame_pointers_leave_the_traps_working(self):
        # Built with frame pointers, the registers that hold them (ebp on
        # i386, r7 in Thumb code) also carry a call's arguments or number.
        self.assertEqual(self.show(b"all:\n", showfile=SHOWFILE_FRAME_POINTER),
                         (0, HEADING + b"all:\n\n"))

    def test_the_stack_is_aligned_as_the_code_assumes_from_the_entry_on(self):
        self.assertEqual(run(command(ALIGNED_ENTRY), "/"), (0, b"aligned\n"))

    def test_shows_the_makefile_of_the_working_directory(self):
        with Scratch() as one, Scratch() as two:
            one.write("makefile", b"one")
            two.write("makefile", b"two")
            self.assertEqual(run(command(SHOWFILE), one.path), (0, HEADING + b"one\n"))
            self.assertEqual(run(command(SHOWFILE), two.path), (0, HEADING + b"two\n"))

    def test_large_file_is_reproduced_byte_for_byte(self):
        rng = random.Random(7)
        content = bytes(rng.randrange(1, 256) for _ in range(1 << 20)) * 40
        status, output = self.show(content)
        self.assertEqual(status, 0)
        self.assertTrue(output == HEADING + content + b"\n", "output differs from the file")

    def test_records_of_a_page_and_around_it_for_each_page_size(self):
        # A makefile's record is its size and 40 bytes, and mmap gives whole
        # pages: a record of a page and one byte has the content's zero on
        # a page of its own. Every page size of Linux up to 64 KiB, and the
        # architecture's largest.
        rng = random.Random(4096)
        page = 4096
        while page <= max(1 << 16, int(os.environ["PAGE_SIZE"], 0)):
            for record in (page - 1, page, page + 1):
                with self.subTest(page=page, record=record):
                    content = bytes(rng.randrange(1, 256) for _ in range(record - 40))
                    status, output = self.show(content)
                    self.assertEqual(status, 0)
                    self.assertTrue(output == HEADING + content + b"\n",
                                    f"{len(output)} bytes, not {len(HEADING) + len(content) + 1}")
            page *= 2

    def tampered(self, content, *inject):
        """showfile's output for a makefile of content, with strace's
        injections into its calls on the makefile."""
        with Scratch() as scratch:
            makefile = scratch.write("makefile", content)
            status, printed, _ = file_calls(command(SHOWFILE), scratch.path, makefile, inject)
        return status, printed

    def test_without_a_status_the_content_is_empty(self):
        self.assertEqual(self.tampered(b"all:\n", "%fstat:error=EIO"), (0, HEADING + b"\n"))

    def test_a_read_that_delivers_one_byte_is_followed_by_one_for_the_rest(self):
        # strace stands in for the first read and delivers one byte of it,
        # the file's first; the file's offset stays at 0, so the bytes of a
        # file of one byte repeated come out as the file's own.
        content = b"x" * 5000
        self.assertEqual(self.tampered(content, "read:retval=1:poke_exit=@arg2=78:when=1"),
                         (0, HEADING + content + b"\n"))

    def test_a_normal_run_makes_exactly_these_system_calls(self):
        with Scratch() as scratch:
            scratch.write("makefile", b"all:\n")
            printed, made = calls(SHOWFILE, scratch.path)
        self.assertEqual(printed, HEADING + b"all:\n\n")
        names = [call.name for call in made]
        expected = ["open", "fstat64", "mmap2", "read"] + ["write"] * 5 + ["close", "munmap", "exit"]
        self.assertEqual(names, [call_name(name) for name in expected], made)
        flags = re.findall(r"O_[A-Z]+", made[0].arguments)
        self.assertEqual(flags, ["O_RDONLY"] + LARGE_FILES)
        if names[1] == "statx":
            # The size of the open file itself: its descriptor, an empty
            # path, and the size alone asked for.
            descriptor, path, at, mask = re.sub(r"\s", "", made[1].arguments).split(",")[:4]
            self.assertEqual((descriptor, path, mask), (made[0].result, '""', "STATX_SIZE"))
            self.assertIn("AT_EMPTY_PATH", at.split("|"))

    def test_a_failed_call_is_read_with_its_result_and_error(self):
        # How the working directory is made, where the output goes, and the
        # call that fails, with its error.
        cases = {
            "no makefile": (lambda scratch: None, os.devnull, "open", "ENOENT"),
            "a directory named makefile": (
                lambda scratch: os.mkdir(os.path.join(scratch.path, "makefile")),
                os.devnull, "read", "EISDIR"),
            "standard output on /dev/full": (
                lambda scratch: scratch.write("makefile", b"all:\n"), "/dev/full", "write", "ENOSPC"),
        }
        for name, (make, output, failing, error) in cases.items():
            with self.subTest(name), Scratch() as scratch, open(output, "wb") as stdout:
                make(scratch)
                _, made = calls(SHOWFILE, scratch.path, stdout=stdout)
                call = next(call for call in made if call.name == call_name(failing))
                self.assertEqual((call.result, call.error), ("-1", error), call)

if __name__ == "__main__":
    unittest.main()
