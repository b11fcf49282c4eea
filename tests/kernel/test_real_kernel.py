"""The programs on real kernels of their architecture, booted under
qemu-system with an initramfs that holds them, a static busybox (or where
the architecture has none, the tests' own init) and the DNS responder,
and no network device: qemu-user translates system calls for this
machine's kernel, and may let through what the real kernel refuses.

Each machine of the architecture boots its kernel, fetched from the
Debian release that it names through an apt configuration of this test's
own, or where Debian's archive has none, built here from Debian's
linux-source (kernels.py), and runs the table of cases below, each in a
folder of its own. The
guest prints each case's output, as its size, its SHA-256 and its start in
base64, between markers on the serial console; this side checks them. The
programs go in stripped as the install strips them, down to their
segments, since that is the form that a kernel loads once installed.
"""

import base64
import contextlib
import dataclasses
import functools
import glob
import hashlib
import io
import os
import random
import re
import selectors
import shutil
import subprocess
import sys
import time
import unittest

import kernels
from debian_packages import Archive, Cache, host_mirror
from machines import WITHOUT, machines_of

# The end-to-end tests' reader of ELF files.
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from elf import PT_LOAD, Elf  # noqa: E402

DEBIAN_ARCH = os.environ["DEBIAN_ARCH"]
WORK = os.environ["WORK"]  # apt's folders, the cache of packages, each machine's initramfs and console
PROGRAMS = {name: os.environ[name.upper()] for name in ("showfile", "showip", "responder")}
INIT_PROGRAM = os.environ.get("INIT", "")  # tests/kernel/init.cpp, for the kernels built here
CROSS = os.environ.get("CROSS", "")  # the cross compiler's prefix, which builds those kernels
STRIP_PROGRAM = os.environ["STRIP_PROGRAM"]  # cmake/strip_program.cmake
STRIP = os.environ["STRIP"]
BOOT_TIMEOUT = 600  # seconds: a boot takes about ten, more on a board short of entropy
# Seconds without a byte on the console that end a guest, which is then
# booted once more: a boot prints its kernel's messages every second or
# so, and the cases theirs, and takes 4 to 13 s in all.
SILENCE = 30
# A guest that did not finish is shown by its console from the first line
# that says why it stopped (a panic, init's exit among them, an oops or a
# BUG) to the end, or by the end alone where no line says why: at most
# the first HEAD lines of it and the last TAIL, those between counted. The cases print
# their output in base64, which has no space, colon or bracket.
WHY = re.compile(r"Kernel panic - not syncing|Oops[:\[]|BUG:|kernel BUG at|Unable to handle kernel")
HEAD = 40
TAIL = 20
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


# The busybox guest's /init, with @SHOWN@, @CASES@ and @END@ filled in.
# The responder says when it listens; after the case it is killed and
# waited for, so that its ports are free again.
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
@END@
"""
# How the guest ends, after the cases: done and powered off, or by init's
# end, which panics the kernel.
ENDS = {"poweroff": "printf '\\n=== done\\n'\npoweroff -f", "exit": "exit 1"}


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


def add_libraries(root, programs):
    """Copies into root the loader and the shared libraries that the
    dynamically linked among programs need (the guest's own init and the
    responder where static programs of the C library do not run), as the
    cross compiler finds them."""
    wanted, seen = list(programs), set()
    while wanted:
        program = wanted.pop()
        headers = subprocess.run([CROSS + "readelf", "-l", "-d", program], capture_output=True,
                                 text=True, check=True).stdout
        for loader in re.findall(r"Requesting program interpreter: (/\S+)\]", headers):
            os.makedirs(os.path.dirname(root + loader), exist_ok=True)
            shutil.copy(os.path.realpath(compiler_file(os.path.basename(loader))), root + loader)
        for library in set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", headers)) - seen:
            seen.add(library)
            found = os.path.realpath(compiler_file(library))
            os.makedirs(os.path.join(root, "lib"), exist_ok=True)
            shutil.copy(found, os.path.join(root, "lib", library))
            wanted.append(found)


def compiler_file(name):
    found = subprocess.run([CROSS + "gcc", f"-print-file-name={name}"], capture_output=True,
                           text=True, check=True).stdout.strip()
    if not os.path.isabs(found):
        raise RuntimeError(f"{CROSS}gcc finds no {name}")
    return found


def write_initramfs(path, busybox, table, end="poweroff"):
    """The initramfs, a cpio archive in the newc format, of the programs,
    busybox, /init running table and then ending as end says, and each
    case's folder. Without busybox, /init is the tests' own, which reads
    the table from /table."""
    root = path + ".root"
    shutil.rmtree(root, ignore_errors=True)
    for folder in ("bin", "proc", "dev", "cases"):
        os.makedirs(os.path.join(root, folder))
    for name, program in {**PROGRAMS, **({"busybox": busybox} if busybox else {})}.items():
        shutil.copy(program, os.path.join(root, "bin", name))
    for name in ("showfile", "showip"):
        subprocess.run(["cmake", "-D", f"strip={STRIP}", "-D", f"program={root}/bin/{name}",
                        "-P", STRIP_PROGRAM], check=True)
    runs = []
    for number, (_, files, command, _) in enumerate(table):
        write_tree(os.path.join(root, "cases", str(number)), files)
        runs.append(f"run_case {number} '{command}'" if busybox else f"{number} {command}")
    if busybox:
        with open(os.path.join(root, "init"), "w") as f:
            f.write(INIT.replace("@SHOWN@", str(SHOWN)).replace("@CASES@", "\n".join(runs))
                    .replace("@END@", ENDS[end]))
        os.chmod(os.path.join(root, "init"), 0o755)
    else:
        shutil.copy(INIT_PROGRAM, os.path.join(root, "init"))
        add_libraries(root, [INIT_PROGRAM, PROGRAMS["responder"]])
        with open(os.path.join(root, "table"), "w") as f:
            f.write("\n".join(runs + [end]) + "\n")
    names = subprocess.run(["find", "."], cwd=root, capture_output=True, check=True).stdout
    with open(path, "wb") as archive:
        subprocess.run(["cpio", "--create", "--format=newc", "--owner=0:0", "--quiet"],
                       cwd=root, input=names, stdout=archive, check=True)


def run_guest(argv, log, powers_off, silence):
    """Runs qemu once: the console's lines (the last one perhaps
    unfinished), the seconds from the start to the end of the run, the
    longest that the console was silent, and whether it was ended for
    printing nothing for silence seconds. A board that cannot power off is
    ended once the guest says it is done."""
    started = heard = time.monotonic()
    lines, pending, stalled, silent = [], b"", False, 0
    with open(log, "wb") as f, subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                                               stdout=subprocess.PIPE,
                                               stderr=subprocess.STDOUT) as qemu:
        with selectors.DefaultSelector() as selector:
            selector.register(qemu.stdout, selectors.EVENT_READ)
            while time.monotonic() - started < BOOT_TIMEOUT:
                if not selector.select(timeout=1):
                    stalled = time.monotonic() - heard >= silence
                    if stalled:
                        break
                    continue
                chunk = os.read(qemu.stdout.fileno(), 65536)
                if not chunk:
                    break
                silent = max(silent, time.monotonic() - heard)
                heard = time.monotonic()
                f.write(chunk)
                pending += chunk
                *complete, pending = pending.split(b"\n")
                lines += [line.rstrip(b"\r").decode("latin-1") for line in complete]
                if "=== done" in lines and not powers_off:
                    break
        seconds = time.monotonic() - started
        if qemu.poll() is None:
            qemu.terminate()
    if pending:
        lines.append(pending.rstrip(b"\r").decode("latin-1"))
    return lines, seconds, silent, stalled


def boot(machine, kernel, dtb, firmware, initramfs, log, silence=SILENCE):
    """Boots the guest, and once more if it prints nothing for silence
    seconds (its first console kept beside log): the last boot's console
    lines, seconds and longest silence, and a sentence for each boot that
    stalled."""
    arguments = ["console=" + machine.console, "panic=-1", *machine.kernel_arguments]
    argv = [machine.qemu, *machine.qemu_arguments(), "-m", "512M", "-nographic", "-no-reboot",
            "-nic", "none", "-kernel", kernel, "-initrd", initramfs,
            "-append", " ".join(arguments)] + (["-dtb", dtb] if dtb else []) \
        + (["-bios", firmware] if firmware else [])
    first = log.removesuffix(".log") + ".stalled.log"
    if os.path.exists(first):
        os.remove(first)
    stalls = []
    for which in ("first", "second"):
        lines, seconds, silent, stalled = run_guest(argv, log, machine.powers_off, silence)
        if not stalled:
            break
        kept = log
        if which == "first":
            kept = first
            os.replace(log, kept)
        stalls.append(f"the {which} boot printed nothing for {silence} s after"
                      f" {seconds - silence:.1f} s, "
                      + (f"its last line {lines[-1]!r}" if lines else "nor anything before")
                      + f" (console in {kept})")
        if which == "first":
            print(f"{machine.name}: {stalls[0]}; booting it once more")
    return lines, seconds, silent, stalls


def excerpt(lines):
    """The lines of a console that show why its guest stopped: from the
    first that says why to the end, or the end alone, at most HEAD + TAIL
    of them and a count of those left out."""
    why = next((number for number, line in enumerate(lines) if WHY.search(line)), None)
    shown = lines[max(len(lines) - HEAD - TAIL, 0) if why is None else why:]
    if len(shown) <= HEAD + TAIL + 1:
        return shown
    return [*shown[:HEAD], f"[{len(shown) - HEAD - TAIL} lines left out]", *shown[-TAIL:]]


def unfinished(lines, stalls, log):
    """What is said of a guest that did not say it was done: how it stalled,
    if it stalled twice, and its console from why it stopped."""
    said = "the guest did not finish" + (": it stalled twice, " + "; ".join(stalls) if len(stalls) > 1 else "")
    if not lines:
        return f"{said}; its console ({log}) is empty"
    why = "from why it stopped" if any(WHY.search(line) for line in lines) else "the last lines"
    return f"{said}; its console ({log}), {why}:\n" + "\n".join(excerpt(lines))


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


# The options that choose a kernel's page size, each named for its size:
# PAGE_SIZE_16KB on most architectures (PARISC_PAGE_SIZE_16KB on PA-RISC),
# ARM64_16K_PAGES and PPC_64K_PAGES, and LoongArch's page table layouts,
# 16KB_3LEVEL. A configuration lists each one that its architecture
# offers, chosen or "is not set".
PAGE_OPTION = re.compile(r"^(?:# )?CONFIG_(?:(?:PARISC_)?PAGE_SIZE_(\d+)KB|(\d+)KB_\d+LEVEL"
                         r"|[A-Z0-9]+_(\d+)K_PAGES)(=y| is not set)$", re.M)


def page_sizes(config):
    """The page sizes, in bytes, that the kernel configuration config offers
    its architecture, and those that it chose."""
    offered, chosen = set(), set()
    with open(config) as f:
        for option in PAGE_OPTION.finditer(f.read()):
            size = int(next(kib for kib in option.groups()[:3] if kib)) * 1024
            offered.add(size)
            if option.group(4) == "=y":
                chosen.add(size)
    return offered, chosen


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


@dataclasses.dataclass(frozen=True)
class Guest:
    """What a machine boots, from the packages of its release."""

    origin: str  # the kernel's package, or the source and fragments it was built from
    kernel: str
    config: str  # the configuration that the kernel was built with
    dtb: str
    firmware: str
    busybox: str  # none for a kernel built here


@functools.cache
def guest_of(machine):
    """The machine's kernel, device tree, firmware and busybox, fetched or
    from the cache, saying what was fetched; or its kernel built, or from
    the kernels' cache."""
    if not shutil.which(machine.qemu):
        raise RuntimeError(f"{machine.qemu} is not installed: scripts/test installs it")
    if machine.build:
        kernel, config, said = kernels.built(machine, CROSS)
        print(f"{machine.name}: the kernel of {said}")
        return Guest(said.split(",")[0], kernel, config, "", "", "")
    cache = cache_of(machine.release)
    fetched = cache.fetched
    deb = cache.kernel(machine.package)
    config = cache.kernel_config(deb)
    # The image and its configuration in /boot, or from Linux 7 on in
    # /usr/lib/modules/<version> of two packages.
    image = cache.unpacked(deb, "*/vmlinu[xz]*", *(["*/" + machine.dtb] if machine.dtb else []),
                           *(["*/boot/config-*"] if config == deb else []))
    config = image if config == deb else cache.unpacked(config, "*/modules/*/config")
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
    package, version, _ = os.path.basename(deb).split("_")
    return Guest(f"Debian {machine.release}'s {package} {version} (of {machine.package})",
                 only(image, "**/vmlinu[xz]*"), only(config, "**/config*"),
                 only(image, f"**/{machine.dtb}") if machine.dtb else "", firmware, busybox_in(busybox))


def work_of(machine):
    """The folder of the machine's initramfs and console."""
    work = os.path.join(WORK, machine.name)
    os.makedirs(work, exist_ok=True)
    return work


class RealKernel:
    """The cases on the kernel of the class's machine."""

    machine = None

    @classmethod
    def setUpClass(cls):
        machine = cls.machine
        guest = guest_of(machine)
        cls.table = cases(machine)
        work = work_of(machine)
        initramfs = os.path.join(work, "initramfs.cpio")
        write_initramfs(initramfs, guest.busybox, cls.table)
        cls.log = os.path.join(work, "console.log")
        cls.lines, seconds, silent, cls.stalls = boot(machine, guest.kernel, guest.dtb,
                                                      guest.firmware, initramfs, cls.log)
        cls.results = results(cls.lines)
        page_size = cls.results.get(len(cls.table) - 1, (0, 0, "", b"?"))[3].decode().strip()
        ran = "stalled twice" if len(cls.stalls) > 1 else \
            f"booted and ran in {seconds:.1f} s, silent for {silent:.1f} s at most"
        print(f"{machine.name}: {guest.origin} on qemu's {machine.qemu_board()}, CPU {machine.cpu}, pages of {page_size} bytes: {ran};"
              f" console in {cls.log}")

    def test_the_programs_load_with_every_page_size_of_the_architecture(self):
        # The kernel's own configuration offers the page sizes that its
        # architecture's kernels may be built with: the programs' segments
        # are aligned and placed for the largest.
        offered, chosen = page_sizes(guest_of(self.machine).config)
        if not offered:
            # An architecture of one page size (sparc64's and Alpha's 8
            # KiB) names none: the guest's own case checks that size.
            offered = chosen = {self.machine.page_size}
        self.assertEqual(chosen, {self.machine.page_size})
        largest = max(offered)
        for name in ("showfile", "showip"):
            for segment in Elf(PROGRAMS[name]).segments:
                if segment.type == PT_LOAD:
                    with self.subTest(name, offset=hex(segment.offset)):
                        self.assertGreaterEqual(segment.align, largest, f"pages of up to {largest} bytes")
                        self.assertEqual(segment.offset % largest, segment.vaddr % largest)

    def test_each_case_prints_what_it_should(self):
        self.assertIn("=== done", self.lines, unfinished(self.lines, self.stalls, self.log))
        for number, (name, _, _, output) in enumerate(self.table):
            with self.subTest(name):
                self.assertEqual(self.results.get(number), expected(output))


class Watchdog:
    """Guests that stall or stop halfway, on the kernel of the class's
    machine: each is ended, and shown by what it printed."""

    machine = None

    @classmethod
    def setUpClass(cls):
        cls.guest = guest_of(cls.machine)
        cls.work = work_of(cls.machine)
        # The first case, and then init ends: the kernel panics.
        cls.initramfs = os.path.join(cls.work, "halfway.cpio")
        write_initramfs(cls.initramfs, cls.guest.busybox, cases(cls.machine)[:1], end="exit")

    def boot(self, machine, log, silence=SILENCE):
        guest = self.guest
        return boot(machine, guest.kernel, guest.dtb, guest.firmware, self.initramfs,
                    os.path.join(self.work, log), silence)

    def test_a_guest_that_prints_nothing_is_booted_once_more_then_fails_naming_both(self):
        # -S: qemu never starts the CPU (it may warn of the board at first).
        stopped = dataclasses.replace(self.machine, extra=(*self.machine.extra, "-S"))
        said = io.StringIO()
        with contextlib.redirect_stdout(said):
            lines, seconds, _, stalls = self.boot(stopped, "stopped.log", silence=2)
        self.assertLess(seconds, 10)
        self.assertEqual(len(stalls), 2)
        for stall, which, log in zip(stalls, ("first", "second"), ("stopped.stalled.log", "stopped.log")):
            self.assertRegex(stall, f"^the {which} boot printed nothing for 2 s after [0-9.]+ s, ")
            self.assertIn(os.path.join(self.work, log), stall)
        self.assertIn(f"{self.machine.name}: {stalls[0]}; booting it once more", said.getvalue())
        self.assertIn("it stalled twice, " + "; ".join(stalls), unfinished(lines, stalls, "stopped.log"))

    def test_a_guest_that_stops_halfway_is_shown_by_why_it_stopped(self):
        # A board that cannot power off cannot reset either: it stalls
        # after the panic, twice, spinning a core (so a shorter limit).
        lines, _, _, stalls = self.boot(self.machine, "halfway.log", silence=10)
        self.assertIn("=== end", lines)
        self.assertNotIn("=== done", lines)
        shown = unfinished(lines, stalls, "halfway.log")
        self.assertIn("Kernel panic - not syncing: Attempted to kill init!", shown)


# The console of a guest whose init ended: amd64's kernel prints a call
# trace after the panic, of ? frames that differ from boot to boot.
BOOTED = [f"[    0.{n:06}] a line of the boot" for n in range(300)] + [
    "=== case 0", "status 0 size 34 sha256 " + "0" * 64 + "  -", "=== output",
    "T29wcwOopsBUGkernelBUGat", "=== end"]  # a case's output in base64, holding Oops and BUG
PANIC = "[    2.049566] Kernel panic - not syncing: Attempted to kill init! exitcode=0x00000100"
TRACE = ["[    2.049566] CPU: 0 UID: 0 PID: 1 Comm: init Not tainted", "[    2.049566] Call Trace:",
         "[    2.049566]  <TASK>",
         *(f"[    2.049566]  ? proc_invalidate_siblings_dcache+0x{n:x}/0x1c0" for n in range(200)),
         "[    2.049566]  </TASK>", "[    2.049566] Kernel Offset: 0x1a000000",
         "[    2.049566] ---[ end Kernel panic - not syncing: Attempted to kill init! exitcode=0x00000100 ]---"]
OOPS = ["[    1.5] BUG: kernel NULL pointer dereference, address: 0000000000000008",
        "[    1.5] Oops: Oops: 0000 [#1] PREEMPT SMP NOPTI"]


class ConsoleExcerpt(unittest.TestCase):
    """What a guest that did not finish is shown by, on consoles of each kind."""

    def test_the_console_is_shown_from_the_first_line_that_says_why_within_a_bound(self):
        for name, lines, first in [
            ("a panic and a trace longer than the bound", BOOTED + [PANIC] + TRACE, PANIC),
            ("a panic and a short trace", BOOTED + [PANIC] + TRACE[:3] + TRACE[-2:], PANIC),
            ("an oops, then its panic", BOOTED + OOPS + TRACE, OOPS[0]),
            ("no line that says why", BOOTED, BOOTED[-HEAD - TAIL]),
        ]:
            with self.subTest(name):
                shown = unfinished(lines, [], "halfway.log").splitlines()
                self.assertEqual(shown[1], first)
                self.assertEqual(shown[-1], lines[-1])
                self.assertLessEqual(len(shown), 1 + HEAD + 1 + TAIL)
                told = [line for line in shown if line.endswith(" lines left out]")]
                self.assertEqual(len(shown) - 1 - len(told) + sum(int(line[1:].split()[0]) for line in told),
                                 len(lines) - lines.index(first))


for _machine in machines_of(DEBIAN_ARCH):
    _name = "RealKernel_" + _machine.name.replace("-", "_")
    globals()[_name] = type(_name, (RealKernel, unittest.TestCase), {"machine": _machine})
# The board of the architecture's first machine.
for _machine in machines_of(DEBIAN_ARCH)[:1]:
    _name = "Watchdog_" + _machine.name.replace("-", "_")
    globals()[_name] = type(_name, (Watchdog, unittest.TestCase), {"machine": _machine})


if not machines_of(DEBIAN_ARCH):
    @unittest.skipIf(DEBIAN_ARCH in WITHOUT, WITHOUT.get(DEBIAN_ARCH))
    class NoMachine(unittest.TestCase):
        def test_the_architecture_has_a_machine(self):
            self.fail(f"no machine boots a kernel of {DEBIAN_ARCH}: add one to machines.py,"
                      " or say there why it has none")


if __name__ == "__main__":
    unittest.main()
