"""The Debian package that cpack makes: lintian's verdict on it, its
metadata and files, the programs run from it unpacked, and, as root,
installing and removing it with apt."""

import gzip
import io
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from elf import ARCHITECTURES, PT_INTERP, Elf
from programs import ARCH, Scratch, command, program, run

BUILD_DIR = program("BUILD_DIR")
SOURCE_DIR = program("SOURCE_DIR")
VERSION = os.environ["VERSION"]
DEBIAN_ARCH = os.environ["DEBIAN_ARCH"]
PACKAGE = "showtools"
PROGRAMS = ["usr/bin/showfile", "usr/bin/showip"]
PAGES = ["usr/share/man/man1/showfile.1.gz", "usr/share/man/man1/showip.1.gz"]
DOCUMENTS = ["usr/share/doc/showtools/copyright", "usr/share/doc/showtools/changelog.gz",
             "usr/share/lintian/overrides/showtools"]
MAKEFILE = b"all:\n\ttrue\n"


def make_package(folder):
    subprocess.run(["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", folder],
                   check=True, stdout=subprocess.DEVNULL)
    [name] = [n for n in os.listdir(folder) if n.endswith(".deb")]
    return os.path.join(folder, name)


def tar_members(deb, part):
    """The members of the package's data (--fsys-tarfile) or control
    (--ctrl-tarfile) archive."""
    data = subprocess.run(["dpkg-deb", part, deb], check=True, stdout=subprocess.PIPE).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        return archive.getmembers()


def commit_time():
    """The time of the sources' commit, or None when they are no checkout
    of their own."""
    if not shutil.which("git"):
        return None
    done = subprocess.run(["git", "-C", SOURCE_DIR, "rev-parse", "--show-toplevel"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if done.returncode != 0 or not os.path.samefile(done.stdout.strip(), SOURCE_DIR):
        return None
    return int(subprocess.run(["git", "-C", SOURCE_DIR, "log", "-1", "--format=%ct"], check=True,
                              stdout=subprocess.PIPE, text=True).stdout)


def cached(variable):
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
        return re.search(rf"^{variable}:\w+=(.*)$", f.read(), re.MULTILINE)[1]


def field(deb, name):
    return subprocess.run(["dpkg-deb", "--field", deb, name], check=True,
                          stdout=subprocess.PIPE, text=True).stdout.strip()


def show(showfile):
    """showfile's output in a folder whose makefile holds MAKEFILE."""
    with Scratch() as scratch:
        scratch.write("makefile", MAKEFILE)
        return run(command(showfile), scratch.path)


def in_empty_network_namespace(argv, trace):
    """Runs argv under strace in a new network namespace that has no
    interface up, so that nothing it sends can leave."""
    unshare = ["unshare", "--net"] if os.geteuid() == 0 else ["unshare", "--map-root-user", "--net"]
    done = subprocess.run(unshare + ["strace", "-f", "-qq", "-e", "trace=connect,sendto", "-o", trace,
                                     *argv],
                          stdout=subprocess.PIPE, timeout=60)
    return done.returncode, done.stdout


def installed_status():
    done = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Abbrev}${Architecture} ${Version}",
                           PACKAGE], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return done.stdout.strip() if done.returncode == 0 else ""


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.deb = make_package(cls.folder.name)
        cls.root = os.path.join(cls.folder.name, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_lintian_finds_no_error_and_no_warning(self):
        # Overridden tags do not fail; info lines show overrides that no
        # longer match anything.
        done = subprocess.run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0",
                               "--display-info", self.deb],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        report = done.stdout
        self.assertEqual(done.returncode, 0, report)
        self.assertNotRegex(report, r"(?m)^[EW]: ", report)
        self.assertNotRegex(report, r"(unused|mismatched)-override", report)

    def test_metadata(self):
        self.assertEqual(os.path.basename(self.deb), f"{PACKAGE}_{VERSION}_{DEBIAN_ARCH}.deb")
        self.assertEqual(field(self.deb, "Package"), PACKAGE)
        self.assertEqual(field(self.deb, "Version"), VERSION)
        # Debian's name for the programs' architecture, whatever machine
        # built the package.
        self.assertEqual(field(self.deb, "Architecture"), DEBIAN_ARCH)
        # Static programs: nothing to depend on.
        self.assertEqual(field(self.deb, "Depends"), "")
        self.assertEqual(field(self.deb, "Pre-Depends"), "")
        self.assertEqual(field(self.deb, "Maintainer"), cached("SHOWTOOLS_MAINTAINER"))

    def test_holds_the_stripped_static_programs_pages_and_documents(self):
        members = tar_members(self.deb, "--fsys-tarfile")
        files = {m.name.removeprefix("./"): oct(m.mode) for m in members if not m.isdir()}
        expected = {path: "0o755" for path in PROGRAMS}
        expected.update({path: "0o644" for path in PAGES + DOCUMENTS})
        self.assertEqual(files, expected)
        for m in members:
            if m.isdir():
                self.assertEqual(oct(m.mode), "0o755", m.name)
        for path in PROGRAMS:
            elf = Elf(os.path.join(self.root, path))
            self.assertEqual((elf.machine, elf.type), (ARCHITECTURES[ARCH].machine, 2), path)
            self.assertNotIn(PT_INTERP, elf.segment_types, path)
            self.assertNotIn(".symtab", elf.section_names, path)

    def test_every_member_owned_by_root_and_stamped_with_one_time(self):
        members = tar_members(self.deb, "--fsys-tarfile") + tar_members(self.deb, "--ctrl-tarfile")
        self.assertEqual({(m.uid, m.gid, m.uname, m.gname) for m in members}, {(0, 0, "root", "root")})
        times = {m.mtime for m in members}
        self.assertEqual(len(times), 1, times)
        expected = commit_time()
        if expected is not None and "SOURCE_DATE_EPOCH" not in os.environ:
            self.assertEqual(times, {expected}, "the time of the sources' commit")

    def test_compressed_files_keep_no_name_nor_time_and_use_maximal_compression(self):
        for path in PAGES + ["usr/share/doc/showtools/changelog.gz"]:
            with self.subTest(path), open(os.path.join(self.root, path), "rb") as f:
                header = f.read(10)
                # Flags without FNAME, MTIME zero, XFL 2 (the slowest, best compression).
                self.assertEqual((header[:3], header[3] & 0x08, header[4:8], header[8]),
                                 (b"\x1f\x8b\x08", 0, bytes(4), 2))
        with gzip.open(os.path.join(self.root, "usr/share/doc/showtools/changelog.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith(f"{PACKAGE} ({VERSION}) "), "an entry for this version")

    def test_showfile_runs_from_the_unpacked_package(self):
        self.assertEqual(show(os.path.join(self.root, "usr/bin/showfile")),
                         (0, b"File object makefile\n\n" + MAKEFILE + b"\n"))

    def test_showip_without_a_network_prints_no_address_and_sends_nothing(self):
        with Scratch() as scratch:
            trace = os.path.join(scratch.path, "trace")
            status, output = in_empty_network_namespace(
                command(os.path.join(self.root, "usr/bin/showip")), trace)
            with open(trace) as f:
                calls = [line for line in f if re.search(r"\b(connect|sendto)\(", line)]
        self.assertEqual((status, output), (0, b"\n0.0.0.0\n"))
        self.assertTrue(any("sendto(" in line for line in calls), "showip sent no query at all")
        # The socket finds no route to connect by, and a send on it has
        # nowhere to go.
        for line in calls:
            expected = r"= -1 ENETUNREACH" if "connect(" in line else r"= -1 E"
            self.assertRegex(line, expected, "a query went out")

    @unittest.skipUnless(os.geteuid() == 0, "installing a package needs root")
    def test_apt_installs_it_on_this_machine_and_removes_it_cleanly(self):
        if installed_status():
            self.skipTest(f"{PACKAGE} is installed here already; left as it is")
        native = subprocess.run(["dpkg", "--print-architecture"], check=True,
                                stdout=subprocess.PIPE, text=True).stdout.strip()
        foreign = subprocess.run(["dpkg", "--print-foreign-architectures"], check=True,
                                 stdout=subprocess.PIPE, text=True).stdout.split()
        if DEBIAN_ARCH != native and (DEBIAN_ARCH, native) != ("i386", "amd64"):
            self.skipTest(f"a package for {DEBIAN_ARCH} does not run on this {native} machine")
        # On amd64, dpkg takes the i386 package once i386 is one of its
        # architectures; no i386 library comes with that.
        added = DEBIAN_ARCH != native and DEBIAN_ARCH not in foreign
        if added:
            subprocess.run(["dpkg", "--add-architecture", DEBIAN_ARCH], check=True)
        apt = ["apt", "-y", "-o", "DPkg::Lock::Timeout=300"]
        environment = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        try:
            subprocess.run(apt + ["install", "./" + os.path.basename(self.deb)], cwd=self.folder.name,
                           env=environment, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            self.assertEqual(installed_status(), f"ii {DEBIAN_ARCH} {VERSION}")
            for path in PROGRAMS + PAGES + DOCUMENTS:
                self.assertTrue(os.path.isfile("/" + path), path)
            self.assertEqual(show("/usr/bin/showfile"),
                             (0, b"File object makefile\n\n" + MAKEFILE + b"\n"))
        finally:
            subprocess.run(apt + ["purge", PACKAGE], env=environment, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if added:
                subprocess.run(["dpkg", "--remove-architecture", DEBIAN_ARCH], check=True)
        self.assertEqual(installed_status(), "")
        for path in PROGRAMS + PAGES + DOCUMENTS + ["usr/share/doc/showtools"]:
            self.assertFalse(os.path.lexists("/" + path), path)
        left = [name for name in os.listdir("/var/lib/dpkg/info")
                if re.match(rf"{PACKAGE}(:{DEBIAN_ARCH})?\.", name)]
        self.assertEqual(left, [], "dpkg still keeps files of the package")


if __name__ == "__main__":
    unittest.main()
