"""Running the real programs as processes, for the end-to-end tests, on
this machine or under the emulator of their architecture."""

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


def calls(path, cwd, timeout=60, stdout=subprocess.PIPE):
    """Runs a built program and gives back its output (None where stdout,
    its standard output, is not a pipe to this process) and the system
    calls it made, as (name, arguments, result) in order, result None for
    exit: as strace sees them, or as the emulator tells them."""
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "trace")
        if EMULATOR:
            argv = [*EMULATOR, "-strace", "-D", trace, path]
        else:
            argv = ["strace", "-f", "-qq", "-o", trace, path]
        done = subprocess.run(argv, cwd=cwd, stdout=stdout, timeout=timeout, check=True)
        with open(trace) as f:
            lines = f.read().splitlines()
    made = []
    for line in lines:
        # strace: name(arguments) = result; the emulator puts its pid first.
        found = re.match(r"^(?:\d+ +)?(\w+)\((.*)\)(?: += (.*))?$", line)
        if found and found[1] != "execve":
            made.append((found[1], found[2], found[3]))
    return done.stdout, made


def socket_calls(argv, cwd="/", timeout=60):
    """Runs argv (made by command()) under strace for its socket calls.
    Under emulation the emulator makes them on the program's behalf, with
    the same arguments. Gives back the exit status, the standard output
    bytes and strace's lines for the calls, without process ids."""
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "trace")
        done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=socket,connect,sendto,recvfrom",
                               "-o", trace, *argv],
                              cwd=cwd, stdout=subprocess.PIPE, timeout=timeout)
        with open(trace) as f:
            lines = [re.sub(r"^\d+ +", "", line) for line in f.read().splitlines()]
    return done.returncode, done.stdout, lines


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
