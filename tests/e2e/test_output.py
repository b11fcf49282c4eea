"""What reaches the reader when standard output cannot take the programs'
output at once, or at all: every byte where the reader takes them all,
and otherwise the output's first bytes, whole up to where it ends, then
nothing more.

showfile shows a makefile of 1 MiB, far more than a pipe holds; showip's
two short lines meet a pipe that is already full. A pipe's non-blocking
flag belongs to the pipe, so the programs see it as a parent set it.
"""

import fcntl
import os
import random
import resource
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from dnsserver import DnsServer
from netns import enter_fresh_network_namespace
from programs import EMULATOR, Scratch, calls, command, program
from test_showip import output, servers

SHOWFILE = program("SHOWFILE")
SHOWIP = program("SHOWIP")
CONTENT = bytes(random.Random(20).randrange(1, 256) for _ in range(1 << 20))
SHOWN = b"File object makefile\n\n" + CONTENT + b"\n"
F_SETPIPE_SZ = 1031
SMALLEST_PIPE = 4096


def nonblocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)


def fill(fd):
    """Writes to a non-blocking pipe until it is full; gives back what it wrote."""
    written = b""
    try:
        while True:
            written += b"f" * os.write(fd, b"f" * 4096)
    except BlockingIOError:
        return written


class Reader(threading.Thread):
    """Reads a pipe to its end, or up to limit bytes and then closes it:
    after a pause first, and with a pause after each read."""

    def __init__(self, fd, first=0.0, each=0.0, piece=65536, limit=None):
        super().__init__(daemon=True)
        self.fd, self.first, self.each, self.piece, self.limit = fd, first, each, piece, limit
        self.data = b""

    def run(self):
        time.sleep(self.first)
        while self.limit is None or len(self.data) < self.limit:
            piece = os.read(self.fd, self.piece)
            if not piece:
                break
            self.data += piece
            time.sleep(self.each)
        os.close(self.fd)


def start(argv, cwd, stdout, sigpipe=signal.SIG_DFL):
    """Starts argv with standard output on the descriptor stdout and SIGPIPE's
    action as given; closes this process's copy of the descriptor."""
    process = subprocess.Popen(argv, cwd=cwd, stdout=stdout,
                               preexec_fn=lambda: signal.signal(signal.SIGPIPE, sigpipe))
    os.close(stdout)
    return process


class Output(unittest.TestCase):
    def through_pipe(self, argv, cwd, full=False, smallest=False, sigpipe=signal.SIG_DFL,
                     **reading):
        """Runs argv into a non-blocking pipe, filled up first where full,
        that is read as reading says; gives back the exit status and what
        the reader got after the filling."""
        r, w = os.pipe()
        if smallest:
            fcntl.fcntl(w, F_SETPIPE_SZ, SMALLEST_PIPE)
        nonblocking(w)
        before = fill(w) if full else b""
        reader = Reader(r, **reading)
        reader.start()
        status = start(argv, cwd, w, sigpipe).wait(timeout=60)
        reader.join(timeout=60)
        self.assertTrue(reader.data.startswith(before))
        return status, reader.data[len(before):]

    def showfile(self, run):
        with Scratch() as scratch:
            scratch.write("makefile", CONTENT)
            return run(command(scratch.copy_in(SHOWFILE)), scratch.path)

    def test_showfile_into_a_nonblocking_pipe_delivers_every_byte(self):
        cases = {
            "drained slowly": dict(piece=4096, each=0.0005),
            "drained at full speed": dict(),
            "drained only after a pause": dict(first=0.5),
            "of the smallest size, whose writes come back short": dict(smallest=True, piece=1000),
        }
        for name, reading in cases.items():
            with self.subTest(name):
                got = self.showfile(lambda argv, cwd: self.through_pipe(argv, cwd, **reading))
                self.assertEqual(got[0], 0)
                self.assertTrue(got[1] == SHOWN, f"{len(got[1])} bytes, not the whole output")

    def test_showfile_output_that_cannot_go_on_ends_in_a_prefix(self):
        def into_file(argv, cwd, limit):
            with tempfile.TemporaryFile() as f:
                status = subprocess.run(argv, cwd=cwd, stdout=f, timeout=60, preexec_fn=lambda: (
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN),
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))).returncode
                f.seek(0)
                return status, f.read()

        cases = {
            # The write that reaches the limit comes back short; the next fails.
            "a file that reaches its size limit": (
                lambda argv, cwd: into_file(argv, cwd, 300000), 0, SHOWN[:300000]),
            "a reader that closes with SIGPIPE ignored": (
                lambda argv, cwd: self.through_pipe(argv, cwd, limit=100000,
                                                    sigpipe=signal.SIG_IGN), 0, None),
            "a reader that closes, SIGPIPE as it comes": (
                lambda argv, cwd: self.through_pipe(argv, cwd, limit=100000),
                -signal.SIGPIPE, None),
        }
        for name, (run, status, expected) in cases.items():
            with self.subTest(name):
                got = self.showfile(run)
                self.assertEqual(got[0], status)
                self.assertTrue(SHOWN.startswith(got[1]), "not a prefix of the output")
                if expected is not None:
                    self.assertTrue(got[1] == expected, f"{len(got[1])} bytes")

    def test_after_a_failed_write_nothing_more_is_written(self):
        with Scratch() as scratch, open("/dev/full", "wb") as full:
            scratch.write("makefile", b"all:\n")
            printed, made = calls(SHOWFILE, scratch.path, stdout=full)
        self.assertEqual([name for name, _, _ in made].count("write"), 1, made)

    @unittest.skipIf(EMULATOR, "the emulator's own files would take descriptor 1")
    def test_a_closed_standard_output_ends_the_run_as_usual(self):
        def closed(argv, cwd):
            return subprocess.run(argv, cwd=cwd, timeout=60, close_fds=False,
                                  preexec_fn=lambda: os.close(1)).returncode
        self.assertEqual(self.showfile(closed), 0)

    def showip(self, run):
        enter_fresh_network_namespace()
        with DnsServer(servers()):
            return run(command(SHOWIP), "/")

    def test_showip_into_a_full_pipe_delivers_both_lines_once_it_is_read(self):
        got = self.showip(lambda argv, cwd: self.through_pipe(argv, cwd, full=True, first=0.3))
        self.assertEqual(got, (0, output()))

    def test_showip_output_that_cannot_go_on_ends_in_a_prefix(self):
        def into_full(argv, cwd):
            with open("/dev/full", "wb") as full:
                return subprocess.run(argv, cwd=cwd, stdout=full, timeout=60).returncode, b""

        cases = {
            "/dev/full": (into_full, 0),
            "a closed pipe, SIGPIPE ignored": (
                lambda argv, cwd: self.through_pipe(argv, cwd, limit=0, sigpipe=signal.SIG_IGN), 0),
            "a closed pipe, SIGPIPE as it comes": (
                lambda argv, cwd: self.through_pipe(argv, cwd, limit=0), -signal.SIGPIPE),
        }
        for name, (run, status) in cases.items():
            with self.subTest(name):
                self.assertEqual(self.showip(run), (status, b""))


if __name__ == "__main__":
    unittest.main()
