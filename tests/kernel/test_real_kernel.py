"""The programs on Debian's own kernels of their architecture, booted
under qemu-system with an initramfs that holds them, a static busybox and
the DNS responder, and no network device: qemu-user translates system
calls for this machine's kernel, and may let through what the real kernel
refuses.

Each machine of the architecture boots its kernel, fetched from the
Debian release that it names through an apt configuration of this test's
own, and runs the table of cases below, each in a folder of its own. The
guest prints each case's output, as its size, its SHA-256 and its start in
base64, between markers on the serial console; this side checks them. The
programs go in stripped as the install strips them, down to their
segments, since that is the form that a kernel loads once installed.
"""

import base64
import glob
import hashlib
import os
import random
import re
import selectors
import shutil
import subprocess
import time
import unittest

from debian_packages import Archive, Cache, host_mirror
from machines import WITHOUT, machines_of

DEBIAN_ARCH = os.environ["DEBIAN_ARCH"]
WORK = os.environ["WORK"]  # apt's folders, the cache of packages, each machine's initramfs and console
PROGRAMS = {name: os.environ[name.upper()] for name in ("showfile", "showip", "responder")}
STRIP_PROGRAM = os.environ["STRIP_PROGRAM"]  # cmake/strip_program.cmake
STRIP = os.environ["STRIP"]
BOOT_TIMEOUT = 600  # seconds: a boot takes about ten, more on a board short of entropy
SHOWN = 4096  # bytes of each output that the guest prints whole

HEADING = b"File object makefile\n\n"
ERROR = b"An error occurred while opening the file\n"
# No zero byte: showfile prints the content as text.
LARGE = random.Random(7).randbytes(3 << 20).replace(b"\0", b"\1")
ANSWERED = b"127.0.0.1\n1.2.3.4\n"  # the asker's address as the echo service sees it, demo.test's


class Link(str):
    """A symbolic link to the path it holds."""


FOLDER = object()


def cases(machine):
    """Each case: its name, the files of the folder it runs in, the guest's
    shell command, and what that command prints."""
    return [
        ("showfile: a makefile", {"makefile": b"all:\n\tcc -o x x.c"}, "showfile",
         HEADING + b"all:\n\tcc -o x x.c\n"),
        ("showfile: an empty makefile", {"makefile": b""}, "showfile", HEADING + b"\n"),
        ("showfile: no makefile", {}, "showfile", ERROR),
        ("showfile: a makefile that links to a file", {"makefile": Link("real"), "real": b"linked"},
         "showfile", HEADING + b"linked\n"),
        ("showfile: a directory named makefile", {"makefile": FOLDER}, "showfile", HEADING + b"\n"),
        ("showfile: a makefile of 3 MiB", {"makefile": LARGE}, "showfile", HEADING + LARGE + b"\n"),
        ("showip: every exchange answered", {}, "answered_by answer", ANSWERED),
        # Each datagram's reply is truncated and holds a decoy.
        ("showip: every reply truncated, then asked again over TCP", {}, "answered_by truncate",
         ANSWERED),
        ("showip: nothing listening", {}, "showip", b"\n0.0.0.0\n"),
        # Last, for the summary.
        ("the kernel's page size", {}, f"page_size {machine.word_size}",
         f"{machine.page_size}\n".encode()),
    ]


# The guest's /init, with @SHOWN@ and @CASES@ filled in. The responder
# says when it listens; after the case it is killed and waited for, so
# that its ports are free again.
INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t devtmpfs devtmpfs /dev
# Kernel messages would break into the output on the console.
echo 1 > /proc/sys/kernel/printk
ip link set lo up
mkfifo /ready

answered_by() {
    responder "$1" > /ready &
    read -r ready < /ready
    showip
    status=$?
    kill $!
    wait $! 2> /dev/null
    return $status
}

# AT_PAGESZ, 6, from the kernel's auxiliary vector of words of $1 bytes.
page_size() {
    od -An -v -t "u$1" /proc/self/auxv |
        awk '{ for (i = 1; i < NF; i += 2) if ($i == 6) print $(i + 1) }'
}

# Each marker starts a line of its own, after what the kernel may have left unfinished.
run_case() {
    printf '\n=== case %s\n' "$1"
    (cd "/cases/$1" && eval "$2") > /out
    echo "status $? size $(wc -c < /out) sha256 $(sha256sum < /out)"
    echo "=== output"
    head -c @SHOWN@ /out | base64
    echo "=== end"
}

@CASES@
printf '\n=== done\n'
poweroff -f
"""


def write_tree(folder, files):
    os.makedirs(folder)
    for name, content in files.items():
        path = os.path.join(folder, name)
        if content is FOLDER:
            os.mkdir(path)
        elif isinstance(content, Link):
            os.symlink(content, path)
        else:
            with open(path, "wb") as f:
                f.write(content)


def write_initramfs(path, busybox, table):
    """The initramfs, a cpio archive in the newc format, of the programs,
    busybox, /init running table, and each case's folder."""
    root = path + ".root"
    shutil.rmtree(root, ignore_errors=True)
    for folder in ("bin", "proc", "dev", "cases"):
        os.makedirs(os.path.join(root, folder))
    for name, program in {**PROGRAMS, "busybox": busybox}.items():
        shutil.copy(program, os.path.join(root, "bin", name))
    for name in ("showfile", "showip"):
        subprocess.run(["cmake", "-D", f"strip={STRIP}", "-D", f"program={root}/bin/{name}",
                        "-P", STRIP_PROGRAM], check=True)
    runs = []
    for number, (_, files, command, _) in enumerate(table):
        write_tree(os.path.join(root, "cases", str(number)), files)
        runs.append(f"run_case {number} '{command}'")
    with open(os.path.join(root, "init"), "w") as f:
        f.write(INIT.replace("@SHOWN@", str(SHOWN)).replace("@CASES@", "\n".join(runs)))
    os.chmod(os.path.join(root, "init"), 0o755)
    names = subprocess.run(["find", "."], cwd=root, capture_output=True, check=True).stdout
    with open(path, "wb") as archive:
        subprocess.run(["cpio", "--create", "--format=newc", "--owner=0:0", "--quiet"],
                       cwd=root, input=names, stdout=archive, check=True)


def boot(machine, kernel, dtb, firmware, initramfs, log):
    """Boots the guest and gives back its console's lines and the seconds
    from the start to the end of the run. A board that cannot power off is
    ended by its process id once the guest says it is done."""
    arguments = ["console=" + machine.console, "quiet", "panic=-1", *machine.kernel_arguments]
    argv = [machine.qemu, *machine.qemu_arguments(), "-m", "512M", "-nographic", "-no-reboot",
            "-nic", "none", "-kernel", kernel, "-initrd", initramfs,
            "-append", " ".join(arguments)] + (["-dtb", dtb] if dtb else []) \
        + (["-bios", firmware] if firmware else [])
    started = time.monotonic()
    lines = []
    with open(log, "wb") as f, subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                                               stdout=subprocess.PIPE,
                                               stderr=subprocess.STDOUT) as qemu:
        with selectors.DefaultSelector() as selector:
            selector.register(qemu.stdout, selectors.EVENT_READ)
            pending = b""
            while time.monotonic() - started < BOOT_TIMEOUT:
                if not selector.select(timeout=1):
                    continue
                chunk = os.read(qemu.stdout.fileno(), 65536)
                if not chunk:
                    break
                f.write(chunk)
                pending += chunk
                *complete, pending = pending.split(b"\n")
                lines += [line.rstrip(b"\r").decode("latin-1") for line in complete]
                if "=== done" in lines and not machine.powers_off:
                    break
        seconds = time.monotonic() - started
        if qemu.poll() is None:
            qemu.terminate()
    return lines, seconds


def results(lines):
    """Each case's (status, size, SHA-256, start) by number, as the guest printed them."""
    found = {}
    text = "\n".join(lines)
    # What the shell says on its error output may come before the summary.
    for case in re.finditer(r"^=== case (\d+)\n(?:(?!=== ).*\n)*?"
                            r"status (\d+) size (\d+) sha256 ([0-9a-f]{64})  -\n"
                            r"=== output\n([A-Za-z0-9+/=\n]*?)=== end$", text, re.MULTILINE):
        number, status, size, digest, start = case.groups()
        found[int(number)] = (int(status), int(size), digest, base64.b64decode(start))
    return found


def only(folder, pattern):
    """The one file in folder that matches pattern."""
    found = glob.glob(os.path.join(folder, pattern), recursive=True)
    if len(found) != 1:
        raise RuntimeError(f"{len(found)} files match {pattern} in {folder}")
    return found[0]


def expected(output):
    return (0, len(output), hashlib.sha256(output).hexdigest(), output[:SHOWN])


def busybox_in(folder):
    """The busybox of an unpacked busybox-static: /bin/busybox up to Debian
    12, /usr/bin/busybox (merged /usr) since."""
    found = [path for path in (os.path.join(folder, "usr/bin/busybox"), os.path.join(folder, "bin/busybox"))
             if os.path.isfile(path) and not os.path.islink(path)]
    if not found:
        raise RuntimeError(f"no busybox in {folder}")
    return found[0]


_caches = {}


def cache_of(release):
    """The cache of the release's packages of this architecture, its lists
    updated once a run."""
    if release not in _caches:
        uri, signed_by = host_mirror()
        archive = Archive(os.path.join(WORK, "apt", release), release, DEBIAN_ARCH, uri, signed_by)
        _caches[release] = Cache(os.path.join(WORK, "packages", release), archive)
    return _caches[release]


class RealKernel:
    """The cases on the kernel of the class's machine."""

    machine = None

    @classmethod
    def setUpClass(cls):
        machine = cls.machine
        if not shutil.which(machine.qemu):
            raise RuntimeError(f"{machine.qemu} is not installed: scripts/test installs it")
        cache = cache_of(machine.release)
        fetched = cache.fetched
        deb = cache.kernel(machine.package)
        # The image in /boot, or from Linux 7 on in /usr/lib/modules/<version>.
        image = cache.unpacked(deb, "*/vmlinu[xz]*", *(["*/" + machine.dtb] if machine.dtb else []))
        busybox = cache.unpacked(cache.package("busybox-static"))
        firmware = ""
        if machine.firmware:
            package, member = machine.firmware.split(":", 1)
            firmware = os.path.join(cache.unpacked(cache.package(package), "./" + member), member)
        for note in cache.notes:
            print(note)
        cache.notes.clear()
        print(f"fetched {(cache.fetched - fetched) / (1 << 20):.1f} MiB for {machine.name}"
              + ("" if cache.fetched > fetched else ": every package was in the cache"))
        kernel = only(image, "**/vmlinu[xz]*")
        dtb = only(image, f"**/{machine.dtb}") if machine.dtb else ""
        cls.table = cases(machine)
        work = os.path.join(WORK, machine.name)
        os.makedirs(work, exist_ok=True)
        initramfs = os.path.join(work, "initramfs.cpio")
        write_initramfs(initramfs, busybox_in(busybox), cls.table)
        cls.log = os.path.join(work, "console.log")
        cls.lines, seconds = boot(machine, kernel, dtb, firmware, initramfs, cls.log)
        cls.results = results(cls.lines)
        package, version, _ = os.path.basename(deb).split("_")
        page_size = cls.results.get(len(cls.table) - 1, (0, 0, "", b"?"))[3].decode().strip()
        print(f"{machine.name}: Debian {machine.release}'s {package} {version} (of {machine.package})"
              f" on qemu's {machine.board}, CPU {machine.cpu}, pages of {page_size} bytes:"
              f" booted and ran in {seconds:.1f} s; console in {cls.log}")

    def test_each_case_prints_what_it_should(self):
        self.assertIn("=== done", self.lines, "the guest did not finish: see " + self.log)
        for number, (name, _, _, output) in enumerate(self.table):
            with self.subTest(name):
                self.assertEqual(self.results.get(number), expected(output))


for _machine in machines_of(DEBIAN_ARCH):
    _name = "RealKernel_" + _machine.name.replace("-", "_")
    globals()[_name] = type(_name, (RealKernel, unittest.TestCase), {"machine": _machine})


if not machines_of(DEBIAN_ARCH):
    @unittest.skipIf(DEBIAN_ARCH in WITHOUT, WITHOUT.get(DEBIAN_ARCH))
    class NoMachine(unittest.TestCase):
        def test_the_architecture_has_a_machine(self):
            self.fail(f"no machine boots a kernel of {DEBIAN_ARCH}: add one to machines.py,"
                      " or say there why it has none")


if __name__ == "__main__":
    unittest.main()
