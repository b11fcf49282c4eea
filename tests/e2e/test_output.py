"""What reaches the reader when standard output cannot take the programs'
output at once, or at all: every byte where the reader takes them all,
and otherwise the output's first bytes, whole up to where it ends, then
nothing more.

showfile shows a makefile of 1 MiB, far more than a pipe holds; showip's
two short lines meet a pipe that is already full. A pipe's non-blocking
flag belongs to the pipe, so the programs see it as a parent set it.
Every run is traced for its writes and its waits for room, so that a
write made after the failure, or one made while the output is still
full, shows even where it could not change what arrives; strace can also
fail one chosen write alone, after which any other would succeed.
"""

import fcntl
import os
import random
import re
import resource
import signal
import socket
import tempfile
import threading
import time
import unittest

from dnsserver import DnsServer
from netns import enter_fresh_network_namespace
from programs import EMULATOR, Scratch, command, program, write_calls
from test_showip import DEMO_ADDRESS, TEXT, output, servers

SHOWFILE = program("SHOWFILE")
SHOWIP = program("SHOWIP")
# A byte over a whole number of pages: a full pipe whose last page has
# room takes that byte alone into it, and the write comes back with 1.
CONTENT = bytes(random.Random(20).randrange(1, 256) for _ in range((1 << 20) + 1))
# What each of the programs' writes carries.
SHOWFILE_WRITES = [b"File object makefile", b"\n", b"\n", CONTENT, b"\n"]
SHOWIP_WRITES = [TEXT.encode(), b"\n", DEMO_ADDRESS.encode(), b"\n"]
SHOWN = b"".join(SHOWFILE_WRITES)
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


def failing_first(number, writes):
    """The case of a run into a file in which write number fails once: only
    the writes before it arrive."""
    return (lambda test, argv, cwd: test.into_file(argv, cwd, fail=(number, "EIO")),
            0, "EIO", b"".join(writes[:number - 1]))


class Output(unittest.TestCase):
    def traced(self, argv, cwd, stdout, sigpipe=signal.SIG_DFL, fail=None, file_size=None,
               wait_fails=None):
        """Runs argv under strace with standard output on the descriptor
        stdout, standard input on /dev/null, SIGPIPE's action as given,
        where given write fail[0] failing with fail[1] and the files it
        writes limited to file_size bytes; gives back the exit status and
        the writes, all to descriptor 1, once their waits are checked."""
        def prepare():
            # Always ready: a wait on it instead of the output ends at once.
            null = os.open(os.devnull, os.O_RDWR)
            os.dup2(null, 0)
            os.close(null)
            signal.signal(signal.SIGPIPE, sigpipe)
            if file_size is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))
        status, _, made = write_calls(argv, cwd, stdout, fail, prepare, waits=True,
                                      wait_fails=wait_fails)
        writes = [call for call in made if call.name == "write"]
        self.assertEqual([call for call in writes if not call.arguments.startswith("1,")], [])
        # showip also waits on its sockets, which are none of this.
        self.assert_waits_for_room([call for call in made if call.name == "write"
                                    or call.arguments.startswith("[{fd=1,")])
        return status, writes

    def assert_waits_for_room(self, made):
        """Each write that finds the output full (EAGAIN) is followed by a
        wait for room on it, and that by a write that finds room: a write
        made with no wait before it, or after a wait that ended at once
        (on another descriptor, or woken by input), finds the output full
        again, over and over for as long as the reader waits. Only a wait
        that fails may follow instead, and then nothing more."""
        kinds = "".join(("x" if call.error else "p") if call.name != "write"
                        else "f" if call.error == "EAGAIN" else "w" for call in made)
        unwaited = len(re.findall(r"f(?!pw|x$)", kinds))
        self.assertEqual(unwaited, 0, f"{kinds.count('f')} writes found the output full, "
                         f"{unwaited} of them with no wait that made room before the next write")

    def through_pipe(self, argv, cwd, full=False, smallest=False, sigpipe=signal.SIG_DFL,
                     fail=None, wait_fails=None, stream=False, **reading):
        """Runs argv into a non-blocking pipe, or where stream a stream
        socket with a byte for the program to read waiting in it, filled up
        first where full, that is read as reading says; gives back the exit
        status, what the reader got after the filling and the writes."""
        if stream:
            ends = socket.socketpair()
            r, w = (end.detach() for end in ends)
            os.write(r, b"i")
        else:
            r, w = os.pipe()
        if smallest:
            fcntl.fcntl(w, F_SETPIPE_SZ, SMALLEST_PIPE)
        nonblocking(w)
        before = fill(w) if full else b""
        reader = Reader(r, **reading)
        reader.start()
        try:
            status, writes = self.traced(argv, cwd, w, sigpipe, fail, wait_fails=wait_fails)
        finally:
            if stream:
                os.read(w, 1)  # unread, it would reset the reader's end at the close
            os.close(w)
        reader.join(timeout=60)
        self.assertTrue(reader.data.startswith(before))
        return status, reader.data[len(before):], writes

    def into_file(self, argv, cwd, fail=None, file_size=None):
        """Runs argv into a file; gives back the exit status, the file's
        bytes and the writes."""
        with tempfile.TemporaryFile() as f:
            status, writes = self.traced(argv, cwd, f.fileno(), fail=fail, file_size=file_size)
            f.seek(0)
            return status, f.read(), writes

    def into_full(self, argv, cwd):
        """Runs argv into /dev/full, which takes nothing."""
        with open("/dev/full", "wb") as full:
            status, writes = self.traced(argv, cwd, full.fileno())
        return status, b"", writes

    def assert_stops_at(self, writes, error):
        """The last write is the one failure that waiting cannot mend, with
        error: the writes that found no room (EAGAIN) were waited out."""
        failed = [(i, call.error) for i, call in enumerate(writes)
                  if call.error not in (None, "EAGAIN")]
        self.assertEqual(failed, [(len(writes) - 1, error)], writes)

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
            "of the smallest size, read after a pause, a write taken one byte alone":
                dict(smallest=True, first=0.5),
            "full, drained only after a pause": dict(full=True, first=0.5),
            "a full stream socket with input waiting for the program, drained after a pause":
                dict(stream=True, full=True, first=0.5),
            "its second write broken off by a signal": dict(fail=(2, "EINTR")),
        }
        for name, reading in cases.items():
            with self.subTest(name):
                got = self.showfile(lambda argv, cwd: self.through_pipe(argv, cwd, **reading))
                self.assertEqual(got[0], 0)
                self.assertTrue(got[1] == SHOWN, f"{len(got[1])} bytes, not the whole output")

    def test_showfile_output_that_cannot_go_on_ends_in_a_prefix(self):
        # Each case: how the output is taken, the exit status, the error of
        # the last write, and what arrives, where that is known.
        cases = {
            # The write that reaches the limit comes back short; the next fails.
            "a file that reaches its size limit": (
                lambda test, argv, cwd: test.into_file(argv, cwd, file_size=300000),
                0, "EFBIG", SHOWN[:300000]),
            "a reader that closes with SIGPIPE ignored": (
                lambda test, argv, cwd: test.through_pipe(argv, cwd, limit=100000,
                                                          sigpipe=signal.SIG_IGN),
                0, "EPIPE", None),
            "a reader that closes, SIGPIPE as it comes": (
                lambda test, argv, cwd: test.through_pipe(argv, cwd, limit=100000),
                -signal.SIGPIPE, "EPIPE", None),
            "/dev/full": (Output.into_full, 0, "ENOSPC", b""),
        }
        for number in range(1, len(SHOWFILE_WRITES) + 1):
            cases[f"write {number} failing once"] = failing_first(number, SHOWFILE_WRITES)
        for name, (run, status, error, expected) in cases.items():
            with self.subTest(name):
                got, received, writes = self.showfile(lambda argv, cwd: run(self, argv, cwd))
                self.assertEqual(got, status)
                self.assertTrue(SHOWN.startswith(received), "not a prefix of the output")
                if expected is not None:
                    self.assertTrue(received == expected, f"{len(received)} bytes")
                self.assert_stops_at(writes, error)

    @unittest.skipIf(EMULATOR, "strace would fail the emulator's own waits")
    def test_a_wait_for_room_that_fails_ends_the_output(self):
        # Waiting again would fail again at once: the write that found no
        # room is the last, where it would otherwise be made again for ever.
        got, received, writes = self.showfile(
            lambda argv, cwd: self.through_pipe(argv, cwd, full=True, first=0.3,
                                                wait_fails="EINVAL"))
        self.assertEqual((got, received), (0, b""))
        self.assertEqual([call.error for call in writes], ["EAGAIN"], writes)

    @unittest.skipIf(EMULATOR, "the emulator's own files would take descriptor 1")
    def test_with_standard_output_closed_the_makefile_is_only_read(self):
        # The makefile is opened as descriptor 1 then: read-only, so that
        # the first write fails.
        def closed(argv, cwd):
            status, _, writes = write_calls(argv, cwd, None, preexec_fn=lambda: os.close(1))
            with open(os.path.join(cwd, "makefile"), "rb") as f:
                return status, f.read(), writes

        status, makefile, writes = self.showfile(closed)
        self.assertEqual(status, 0)
        self.assertTrue(makefile == CONTENT, "the makefile was written to")
        self.assert_stops_at(writes, "EBADF")

    def showip(self, run):
        enter_fresh_network_namespace()
        with DnsServer(servers()):
            return run(command(SHOWIP), "/")

    def test_showip_into_a_full_pipe_delivers_both_lines_once_it_is_read(self):
        got = self.showip(lambda argv, cwd: self.through_pipe(argv, cwd, full=True, first=0.3))
        self.assertEqual(got[:2], (0, output()))

    def test_showip_output_that_cannot_go_on_ends_in_a_prefix(self):
        self.assertEqual(b"".join(SHOWIP_WRITES), output())
        cases = {
            "/dev/full": (Output.into_full, 0, "ENOSPC", b""),
            "a closed pipe, SIGPIPE ignored": (
                lambda test, argv, cwd: test.through_pipe(argv, cwd, limit=0,
                                                          sigpipe=signal.SIG_IGN),
                0, "EPIPE", b""),
            "a closed pipe, SIGPIPE as it comes": (
                lambda test, argv, cwd: test.through_pipe(argv, cwd, limit=0),
                -signal.SIGPIPE, "EPIPE", b""),
        }
        for number in range(1, len(SHOWIP_WRITES) + 1):
            cases[f"write {number} failing once"] = failing_first(number, SHOWIP_WRITES)
        for name, (run, status, error, expected) in cases.items():
            with self.subTest(name):
                got, received, writes = self.showip(lambda argv, cwd: run(self, argv, cwd))
                self.assertEqual((got, received), (status, expected))
                self.assert_stops_at(writes, error)


if __name__ == "__main__":
    unittest.main()
