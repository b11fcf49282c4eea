"""showfile as a process: exact output and exit status in each situation."""

import os
import random
import shutil
import subprocess
import unittest

from programs import Scratch, program, run

SHOWFILE = program("SHOWFILE")
HEADING = b"File object makefile\n\n"
ERROR = b"An error occurred while opening the file\n"


class Showfile(unittest.TestCase):
    def show(self, content=None, mode=0o644, args=(), unprivileged=False):
        with Scratch() as scratch:
            if content is not None:
                scratch.write("makefile", content, mode)
            binary = scratch.copy_in(SHOWFILE)
            return run([binary, *args], scratch.path, unprivileged)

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
        self.assertEqual(self.show(b"secret", mode=0o000, unprivileged=True), (0, ERROR))

    def test_a_directory_named_makefile_shows_empty_content(self):
        with Scratch() as scratch:
            os.mkdir(os.path.join(scratch.path, "makefile"))
            self.assertEqual(run([SHOWFILE], scratch.path), (0, HEADING + b"\n"))

    def test_shows_the_makefile_of_the_working_directory(self):
        with Scratch() as one, Scratch() as two:
            one.write("makefile", b"one")
            two.write("makefile", b"two")
            self.assertEqual(run([SHOWFILE], one.path), (0, HEADING + b"one\n"))
            self.assertEqual(run([SHOWFILE], two.path), (0, HEADING + b"two\n"))

    def test_large_file_is_reproduced_byte_for_byte(self):
        rng = random.Random(7)
        content = bytes(rng.randrange(1, 256) for _ in range(1 << 20)) * 40
        status, output = self.show(content)
        self.assertEqual(status, 0)
        self.assertTrue(output == HEADING + content + b"\n", "output differs from the file")

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_a_normal_run_makes_exactly_these_system_calls(self):
        with Scratch() as scratch:
            scratch.write("makefile", b"all:\n")
            trace = os.path.join(scratch.path, "trace")
            subprocess.run(["strace", "-qq", "-o", trace, SHOWFILE], cwd=scratch.path,
                           stdout=subprocess.DEVNULL, check=True)
            with open(trace) as f:
                lines = [line for line in f if not line.startswith(("execve(", "[ Process", "+++"))]
        names = [line.split("(", 1)[0] for line in lines]
        self.assertEqual(names, ["open", "fstat64", "mmap2", "read"] + ["write"] * 5
                         + ["close", "munmap", "exit"], "".join(lines))


if __name__ == "__main__":
    unittest.main()
