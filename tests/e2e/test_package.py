"""The Debian package as Debian builds it: dpkg-buildpackage from a clean
copy of the sources, natively (source and binary, running the tests that
fit a package build) and cross-built for CROSS_ARCH. lintian's verdict on
both, the packages' fields and files, their programs built for the
package's architecture and run unpacked, and, as root of this machine,
the package's autopkgtests, installed here, then purged."""

import filecmp
import io
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from debian_build import build_package, changes_files, elf_machine, release_predates
from elf import PT_INTERP, Elf
from programs import Scratch, really_root, run

BUILD_DIR = os.environ["BUILD_DIR"]
SOURCE_DIR = os.environ["SOURCE_DIR"]
VERSION = os.environ["VERSION"]
NATIVE_ARCH = os.environ["DEBIAN_ARCH"]
CROSS_ARCH = os.environ["CROSS_ARCH"]
CROSS_EMULATOR = os.environ.get("CROSS_EMULATOR", "")
PACKAGE = "showtools"
PROGRAMS = ["usr/bin/showfile", "usr/bin/showip"]
PAGES = ["usr/share/man/man1/showfile.1.gz", "usr/share/man/man1/showip.1.gz"]
DOCUMENTS = ["usr/share/doc/showtools/copyright", "usr/share/doc/showtools/changelog.gz",
             "usr/share/lintian/overrides/showtools"]
MAKEFILE = b"all:\n\ttrue\n"
# What the lintian of a release older than the package's debhelper level
# (Debian 12, 13) still asks for: its own Standards-Version, Priority and
# Rules-Requires-Root, which unstable's calls redundant, and a level that
# is stable there; it reads the fuzz targets' binary seeds as text with
# long lines, which unstable's does not; and Debian 12's knows no loong64,
# which unstable releases for.
OLDER_LINTIAN_TAGS = ["newer-standards-version", "recommended-field",
                      "package-uses-experimental-debhelper-compat-version",
                      "silent-on-rules-requiring-root", "very-long-line-length-in-source-file",
                      "unknown-architecture"]
# Settings that builders give dpkg-buildflags, each of which the packaged
# programs ignore.
FLAG_SETTINGS = {
    "hardening=+all": {"DEB_BUILD_MAINT_OPTIONS": "hardening=+all"},
    "optimize=+lto": {"DEB_BUILD_MAINT_OPTIONS": "optimize=+lto"},
    "noopt": {"DEB_BUILD_OPTIONS": "nocheck noopt"},
}


def data_members(deb):
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], check=True, stdout=subprocess.PIPE).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        return archive.getmembers()


def fields(deb):
    text = subprocess.run(["dpkg-deb", "--field", deb], check=True, stdout=subprocess.PIPE,
                          text=True).stdout
    return dict(re.findall(r"^(\S+): (.*)$", text, re.MULTILINE))


def control_maintainer():
    with open(os.path.join(SOURCE_DIR, "debian", "control")) as f:
        return re.search(r"^Maintainer: (.*)$", f.read(), re.MULTILINE)[1]


def show(showfile, emulator=""):
    """showfile's output in a folder whose makefile holds MAKEFILE."""
    with Scratch() as scratch:
        scratch.write("makefile", MAKEFILE)
        return run(([emulator] if emulator else []) + [showfile], scratch.path)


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
        # In the build directory, which the package's builds write to alone.
        cls.folder = tempfile.mkdtemp(prefix="debian-package-", dir=BUILD_DIR)
        cls.changes, cls.debs, cls.roots = {}, {}, {}
        builds = {NATIVE_ARCH: [], CROSS_ARCH: ["-a", CROSS_ARCH, "-Pcross,nocheck", "-b"]}
        for arch, options in builds.items():
            cls.changes[arch], cls.debs[arch], cls.roots[arch] = cls.build(arch, *options)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    @classmethod
    def build(cls, name, *options, **environment):
        """Builds in the folder name; gives back the .changes file, the
        .deb and the folder it is unpacked in."""
        folder = os.path.join(cls.folder, name)
        os.mkdir(folder)
        changes = build_package(SOURCE_DIR, folder, *options, **environment)
        [deb] = [n for n in changes_files(changes) if n.endswith(".deb")]
        root = os.path.join(folder, "root")
        subprocess.run(["dpkg-deb", "-x", os.path.join(folder, deb), root], check=True)
        return changes, os.path.join(folder, deb), root

    def test_the_native_build_holds_the_source_and_each_build_its_binary_package(self):
        self.assertEqual(sorted(changes_files(self.changes[NATIVE_ARCH])),
                         [f"{PACKAGE}_{VERSION}.dsc", f"{PACKAGE}_{VERSION}.tar.xz",
                          f"{PACKAGE}_{VERSION}_{NATIVE_ARCH}.buildinfo",
                          f"{PACKAGE}_{VERSION}_{NATIVE_ARCH}.deb"])
        self.assertEqual(sorted(changes_files(self.changes[CROSS_ARCH])),
                         [f"{PACKAGE}_{VERSION}_{CROSS_ARCH}.buildinfo",
                          f"{PACKAGE}_{VERSION}_{CROSS_ARCH}.deb"])

    def test_lintian_finds_nothing_even_pedantic_or_experimental(self):
        # Overridden tags do not fail; info lines show overrides that no
        # longer match anything. The package follows unstable's tools,
        # whose lintian calls redundant what an older release's asks for.
        older = ["--suppress-tags", ",".join(OLDER_LINTIAN_TAGS)] if release_predates(SOURCE_DIR) else []
        for arch, changes in self.changes.items():
            with self.subTest(arch):
                done = subprocess.run(["lintian", *older, "--pedantic", "--display-experimental",
                                       "--fail-on", "error,warning,pedantic", "--display-info",
                                       "--tag-display-limit", "0", changes],
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                report = done.stdout
                self.assertEqual(done.returncode, 0, report)
                self.assertNotRegex(report, r"(?m)^[EWPX]: ", report)
                self.assertNotRegex(report, r"(unused|mismatched)-override", report)

    def test_fields(self):
        for arch, deb in self.debs.items():
            with self.subTest(arch):
                found = fields(deb)
                self.assertRegex(found.pop("Installed-Size"), r"^[1-9][0-9]*$")
                # optional, which an older dpkg leaves out when the source
                # does not name it.
                self.assertEqual(found.pop("Priority", "optional"), "optional")
                # Written by unstable's debhelper at level 14.
                self.assertEqual(found.pop("Commands", "showfile, showip"), "showfile, showip")
                # Static programs: no Depends, nor Pre-Depends.
                self.assertEqual(found, {
                    "Package": PACKAGE, "Version": VERSION, "Architecture": arch,
                    "Maintainer": control_maintainer(), "Section": "utils",
                    "Description": "print a file as a file object, and the public IPv4 address",
                })

    def test_holds_the_stripped_static_programs_of_its_architecture_pages_and_documents(self):
        for arch, deb in self.debs.items():
            with self.subTest(arch):
                members = data_members(deb)
                files = {m.name.removeprefix("./"): oct(m.mode) for m in members if not m.isdir()}
                expected = {path: "0o755" for path in PROGRAMS}
                expected.update({path: "0o644" for path in PAGES + DOCUMENTS})
                self.assertEqual(files, expected)
                for path in PROGRAMS:
                    elf = Elf(os.path.join(self.roots[arch], path))
                    machine = elf_machine(SOURCE_DIR, arch)
                    self.assertEqual((elf.machine, elf.type), (machine, 2), path)
                    self.assertNotIn(PT_INTERP, elf.segment_types, path)
                    self.assertNotIn(".symtab", elf.section_names, path)

    def test_debian_build_flags_change_no_byte_of_the_programs(self):
        # The flags that dpkg-buildflags hands to the build come before the
        # project's own, which win: the programs are those of a plain build.
        roots = {"the defaults": self.roots[NATIVE_ARCH]}
        for name, environment in FLAG_SETTINGS.items():
            environment = {"DEB_BUILD_OPTIONS": "nocheck", **environment}
            roots[name] = self.build(name, "-b", **environment)[2]
        with tempfile.TemporaryDirectory(dir=BUILD_DIR) as prefix:
            subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], check=True,
                           stdout=subprocess.DEVNULL)
            for name, root in roots.items():
                for path in PROGRAMS:
                    with self.subTest(name, program=path):
                        self.assertTrue(filecmp.cmp(os.path.join(root, path),
                                                    os.path.join(prefix, "bin", os.path.basename(path)),
                                                    shallow=False))

    @unittest.skipUnless(CROSS_ARCH == "arm64", "branch protection is AArch64's")
    def test_branch_protection_by_default_changes_no_byte_of_arm64_programs(self):
        # As Debian 13's compiler does by default.
        root = self.build("branch-protection", "-a", CROSS_ARCH, "-Pcross,nocheck", "-b",
                          DEB_CXXFLAGS_MAINT_APPEND="-mbranch-protection=standard")[2]
        for path in PROGRAMS:
            with self.subTest(path):
                self.assertTrue(filecmp.cmp(os.path.join(root, path),
                                            os.path.join(self.roots[CROSS_ARCH], path), shallow=False))

    def test_a_binary_only_rebuild_takes_its_version(self):
        # What a build daemon adds before a binNMU of the same sources.
        entry = (f"{PACKAGE} ({VERSION}+b1) unstable; urgency=low, binary-only=yes\n\n"
                 f"  * Binary-only non-maintainer upload for {NATIVE_ARCH}; no source changes.\n\n"
                 " -- Build daemon <buildd@example.org>  Fri, 25 Dec 2026 10:00:00 +0000\n")
        _, deb, _ = self.build("binnmu", "-b", changelog_entry=entry, DEB_BUILD_OPTIONS="nocheck")
        self.assertEqual(fields(deb)["Version"], f"{VERSION}+b1")

    def test_nostrip_keeps_the_symbols(self):
        root = self.build("nostrip", "-b", DEB_BUILD_OPTIONS="nocheck nostrip")[2]
        for path in PROGRAMS:
            with self.subTest(path):
                self.assertIn(".symtab", Elf(os.path.join(root, path)).section_names)

    def test_showfile_runs_from_each_unpacked_package(self):
        for arch, emulator in ((NATIVE_ARCH, ""), (CROSS_ARCH, CROSS_EMULATOR)):
            with self.subTest(arch):
                self.assertEqual(show(os.path.join(self.roots[arch], "usr/bin/showfile"), emulator),
                                 (0, b"File object makefile\n\n" + MAKEFILE + b"\n"))

    def test_showip_without_a_network_prints_no_address_and_sends_nothing(self):
        with Scratch() as scratch:
            trace = os.path.join(scratch.path, "trace")
            status, output = in_empty_network_namespace(
                [os.path.join(self.roots[NATIVE_ARCH], "usr/bin/showip")], trace)
            with open(trace) as f:
                calls = [line for line in f if re.search(r"\b(connect|sendto)\(", line)]
        self.assertEqual((status, output), (0, b"\n0.0.0.0\n"))
        self.assertTrue(any("sendto(" in line for line in calls), "showip sent no query at all")
        # The socket finds no route to connect by, and a send on it has
        # nowhere to go.
        for line in calls:
            expected = r"= -1 ENETUNREACH" if "connect(" in line else r"= -1 E"
            self.assertRegex(line, expected, "a query went out")

    @unittest.skipUnless(really_root(), "installing a package needs root of this machine")
    def test_autopkgtests_pass_on_this_machine_and_the_package_purges_cleanly(self):
        if installed_status():
            self.skipTest(f"{PACKAGE} is installed here already; left as it is")
        environment = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        try:
            done = subprocess.run(["autopkgtest", self.changes[NATIVE_ARCH], "--", "null"],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  env=environment, timeout=900)
            self.assertEqual(done.returncode, 0, done.stdout[-6000:])
            self.assertRegex(done.stdout, r"(?m)^showfile +PASS$")
            self.assertRegex(done.stdout, r"(?m)^showip +PASS$")
            self.assertEqual(installed_status(), f"ii {NATIVE_ARCH} {VERSION}")
        finally:
            subprocess.run(["apt-get", "-y", "-o", "DPkg::Lock::Timeout=300", "purge", PACKAGE],
                           env=environment, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        self.assertEqual(installed_status(), "")
        for path in PROGRAMS + PAGES + DOCUMENTS + ["usr/share/doc/showtools"]:
            self.assertFalse(os.path.lexists("/" + path), path)
        left = [name for name in os.listdir("/var/lib/dpkg/info")
                if re.match(rf"{PACKAGE}(:{NATIVE_ARCH})?\.", name)]
        self.assertEqual(left, [], "dpkg still keeps files of the package")


if __name__ == "__main__":
    unittest.main()
