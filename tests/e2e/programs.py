"""Running the real programs as processes, for the end-to-end tests, on
this machine or under the emulator of their architecture."""

import collections
import errno
import os
import re
import shutil
import subprocess
import tempfile

NOBODY = 65534

# What CTest passes: the architecture of the programs, and the emulator
# that runs them where it is foreign, with its options (the CPU it
# emulates), one word each.
ARCH = os.environ.get("ARCH", "i386")
EMULATOR = os.environ.get("EMULATOR", "").split()

# The system calls by their i386 names, and what stands in for each where
# the architecture names it otherwise, as its entry says: words of
# i386_name=name.
CALL_NAMES = dict(word.split("=", 1) for word in os.environ.get("CALLS", "").split())


def call_name(i386_name):
    """The name of a system call on the architecture under test."""
    return CALL_NAMES.get(i386_name, i386_name)


def program(variable):
    """The path of a built program, which CTest passes in the environment."""
    path = os.environ.get(variable)
    if not path:
        raise RuntimeError(f"set {variable} to the program to test")
    return path


class Scratch:
    """A temporary working directory that an unprivileged user may enter."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="showtools-")
        os.chmod(self.path, 0o755)
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)

    def write(self, name, data, mode=0o644):
        path = os.path.join(self.path, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        return path

    def copy_in(self, program_path):
        """A copy of the program that any user can run."""
        path = os.path.join(self.path, os.path.basename(program_path))
        shutil.copy(program_path, path)
        os.chmod(path, 0o755)
        return path


def command(path, *args):
    """The argv that runs a built program with args: as it is, or under
    the emulator."""
    return EMULATOR + [path, *args]


# A system call as a trace shows it: its arguments and result as the text
# there, result None where the call gives none (exit), and the error's
# name (such as ENOSPC) where it failed, else None.
Call = collections.namedtuple("Call", "name arguments result error")

# strace: name(arguments) = result, after a failure the error's name and
# message, and strace's own notes; the emulator: its pid first, and after
# a failure errno=number (message). The arguments run to the last ") = ",
# so that a string among them cannot end them.
_WITH_RESULT = re.compile(r"^(?:\d+ +)?(\w+)\((.*)\) += (-?\w+|\?)(?: (.*))?$")
_WITHOUT_RESULT = re.compile(r"^(?:\d+ +)?(\w+)\((.*)\)$")
_ERROR_NAMES = {os.strerror(number): name for number, name in errno.errorcode.items()}


# The emulator's log (qemu 7.2's) has no name for the calls that take a
# 64-bit time, numbered alike on every 32-bit ABI (4000 more on MIPS o32):
# it writes "Unknown syscall 414", without arguments or result.
_UNNAMED = re.compile(r"^(?:\d+ +)?Unknown syscall (\d+)$")
_TIME64_CALLS = {number + base: name for base in (0, 4000)
                 for number, name in ((403, "clock_gettime64"), (414, "ppoll_time64"))}


def read_call(line):
    """The Call on a line of strace's trace or the emulator's, or None where
    the line shows no call (a signal, an exit status)."""
    unnamed = _UNNAMED.match(line)
    if unnamed:
        number = int(unnamed[1])
        return Call(_TIME64_CALLS.get(number, f"syscall_{number}"), "", None, None)
    found = _WITH_RESULT.match(line)
    if found:
        name, arguments, result, rest = found.groups()
        error = None
        if rest:
            named = re.match(r"(E[A-Z0-9]+) \(", rest)
            numbered = re.match(r"errno=\d+ \((.*)\)$", rest)
            if named:
                error = named[1]
            elif numbered:
                # The emulator's number is the architecture's own; its
                # message names the error on every one.
                error = _ERROR_NAMES.get(numbered[1], rest)
        return Call(name, arguments, result, error)
    found = _WITHOUT_RESULT.match(line)
    return Call(found[1], found[2], None, None) if found else None


def calls(path, cwd, timeout=60, stdout=subprocess.PIPE):
    """Runs a built program and gives back its output (None where stdout,
    its standard output, is not a pipe to this process) and the system
    calls it made, as Calls in order: as strace sees them, or as the
    emulator tells them."""
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "trace")
        if EMULATOR:
            argv = [*EMULATOR, "-strace", "-D", trace, path]
        else:
            argv = ["strace", "-f", "-qq", "-o", trace, path]
        done = subprocess.run(argv, cwd=cwd, stdout=stdout, timeout=timeout, check=True)
        with open(trace) as f:
            made = [read_call(line) for line in f.read().splitlines()]
    return done.stdout, [call for call in made if call and call.name != "execve"]


def _strace(argv, options, cwd, timeout, stdout=subprocess.PIPE, preexec_fn=None):
    """Runs argv under strace with options; gives back the exit status, the
    standard output bytes (None where stdout is not a pipe to this
    process) and strace's lines, without process ids."""
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "trace")
        done = subprocess.run(["strace", "-f", "-qq", *options, "-o", trace, *argv], cwd=cwd,
                              stdout=stdout, timeout=timeout, preexec_fn=preexec_fn)
        with open(trace) as f:
            lines = [re.sub(r"^\d+ +", "", line) for line in f.read().splitlines()]
    # A thread of the emulator that is inside a call when the process ends
    # is let go with a note, "???( <detached ...>", that is no call made.
    return done.returncode, done.stdout, [line for line in lines
                                          if not line.endswith("<detached ...>")]


def socket_calls(argv, cwd="/", timeout=60):
    """Runs argv (made by command()) under strace for its socket calls.
    Under emulation the emulator makes them on the program's behalf, with
    the same arguments. Gives back the exit status, the standard output
    bytes and strace's lines for the calls, without process ids."""
    return _strace(argv, ["-e", "trace=socket,connect,sendto,recvfrom"], cwd, timeout)


def write_calls(argv, cwd, stdout, fail=None, preexec_fn=None, timeout=60, waits=False,
                wait_fails=None):
    """Runs argv (made by command()) with standard output on stdout, under
    strace for its writes, and where waits for its ppoll calls among them
    (ppoll_time64 too): under emulation the emulator makes each of the
    program's writes and waits as one of its own, and no write besides.
    Where fail is (number, error), strace makes the write of that number
    fail with that error, and only that one; where wait_fails is an error,
    every wait (ppoll) fails with it. Gives back the exit status, the
    standard output bytes (None where stdout is not a pipe to this process)
    and the calls, as Calls."""
    # strace fails only calls that it traces.
    wait = call_name("ppoll_time64")
    options = ["-e", "trace=write,/^ppoll" if waits or wait_fails else "trace=write"]
    if fail:
        number, error = fail
        options += ["-e", f"inject=write:error={error}:when={number}"]
    if wait_fails:
        options += ["-e", f"inject={wait}:error={wait_fails}"]
    status, printed, lines = _strace(argv, options, cwd, timeout, stdout, preexec_fn)
    return status, printed, [call for call in map(read_call, lines) if call]


def injected_calls(argv, inject, cwd="/", timeout=60):
    """Runs argv (made by command()) under strace, which fails the calls
    that inject names as it says (strace's -e inject=). Gives back the exit
    status, the standard output bytes and every call made, as Calls."""
    status, printed, lines = _strace(argv, ["-e", f"inject={inject}"], cwd, timeout)
    made = [read_call(line) for line in lines]
    return status, printed, [call for call in made if call and call.name != "execve"]


def file_calls(argv, cwd, path, inject=(), timeout=60):
    """Runs argv (made by command()) under strace for its calls on the file
    path alone, absolute (under emulation the emulator makes them for the
    program, with the same arguments), each of inject (as
    "read:retval=1:when=1") tampering with those calls alone. Gives back
    the exit status, the standard output bytes and the calls, as Calls."""
    options = ["-P", path]
    for tampering in inject:
        options += ["-e", f"inject={tampering}"]
    status, printed, lines = _strace(argv, options, cwd, timeout)
    return status, printed, [call for call in map(read_call, lines) if call]


def really_root():
    """Whether this process is root of the machine itself: euid 0 outside
    any user namespace. Root of a user namespace (unshare -r, as some
    builders run) has euid 0 too, but cannot install packages, mount over
    the machine's files or become a user that its namespace does not map."""
    if os.geteuid() != 0:
        return False
    with open("/proc/self/uid_map") as f:
        return f.read().split() == ["0", "0", "4294967295"]


def namespace_root():
    """Whether this process is root of a user namespace alone."""
    return os.geteuid() == 0 and not really_root()


def run(argv, cwd, unprivileged=False, timeout=60):
    """Runs argv and gives back (exit status, standard output bytes)."""
    extra = {}
    if unprivileged and os.geteuid() == 0:
        extra = dict(user=NOBODY, group=NOBODY, extra_groups=[])
    done = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, timeout=timeout, **extra)
    return done.returncode, done.stdout
