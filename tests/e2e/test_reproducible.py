"""Two clean builds of the same sources, in different folders and under
different umasks, give the same programs, as built and as installed, and,
where DEBIAN_ARCH names the package this machine builds natively, the same
Debian package from dpkg-buildpackage, byte for byte; reprotest, varying
much more, agrees."""

import filecmp
import os
import subprocess
import sys
import tempfile
import unittest

from debian_build import build_check_options, build_package, changes_files, clean_environment, copy_sources
from programs import ARCH, namespace_root

SOURCE_DIR = os.environ["SOURCE_DIR"]
BUILD_DIR = os.environ["BUILD_DIR"]
DEBIAN_ARCH = os.environ.get("DEBIAN_ARCH", "")
PROGRAMS = ["showfile", "showip"]
# Different names and depths, so that no path can hide in both alike, and
# umasks that would show in any mode left to them.
TREES = [("one", 0o022), (os.path.join("second", "tree"), 0o077)]


def build(tree, umask):
    """Builds and installs the sources copied to tree/src. The environment
    hands no flags to the compiler: -g would write the build folder into
    the programs as built."""
    source, out = os.path.join(tree, "src"), os.path.join(tree, "out")
    copy_sources(SOURCE_DIR, source)
    for argv in (["cmake", "-S", source, "-B", out, f"-DSHOWTOOLS_ARCH={ARCH}"],
                 ["cmake", "--build", out, "--parallel"],
                 ["cmake", "--install", out, "--prefix", os.path.join(tree, "usr")]):
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, env=clean_environment(),
                       umask=umask)


def user_namespace_refusal():
    """Why the kernel makes no user namespace for this process (it is
    chrooted, or such namespaces are switched off), or "" when it makes
    one."""
    done = subprocess.run(["unshare", "--user", "--map-root-user", "true"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return "" if done.returncode == 0 else done.stderr.strip() or f"unshare: status {done.returncode}"


def listing(deb):
    return subprocess.run(["dpkg-deb", "--contents", deb], check=True,
                          stdout=subprocess.PIPE, text=True).stdout


class ReproducibleBuild(unittest.TestCase):
    def test_two_builds_in_different_folders_give_identical_programs(self):
        with tempfile.TemporaryDirectory(dir=BUILD_DIR) as scratch:
            trees = [os.path.join(scratch, name) for name, _ in TREES]
            for tree, (_, umask) in zip(trees, TREES):
                build(tree, umask)
            first, second = trees
            for name in PROGRAMS:
                for built in (os.path.join("out", name), os.path.join("usr", "bin", name)):
                    with self.subTest(built):
                        self.assertTrue(filecmp.cmp(os.path.join(first, built),
                                                    os.path.join(second, built), shallow=False))

    @unittest.skipUnless(DEBIAN_ARCH, "the package is built in the build directory of this machine's "
                                      "own architecture")
    def test_two_package_builds_in_different_folders_give_identical_packages(self):
        with tempfile.TemporaryDirectory(dir=BUILD_DIR) as scratch:
            debs = []
            for name, umask in TREES:
                folder = os.path.join(scratch, name)
                os.makedirs(folder)
                changes = build_package(SOURCE_DIR, folder, "-b", umask=umask,
                                        DEB_BUILD_OPTIONS="nocheck")
                [deb] = [n for n in changes_files(changes) if n.endswith(".deb")]
                debs.append(os.path.join(folder, deb))
            one, two = debs
            self.assertEqual(os.path.basename(one), os.path.basename(two))
            self.assertTrue(filecmp.cmp(one, two, shallow=False),
                            "the packages differ:\n" + listing(one) + "\n" + listing(two))

    @unittest.skipUnless(DEBIAN_ARCH, "the package is built in the build directory of this machine's "
                                      "own architecture")
    @unittest.skipIf(namespace_root(), "reprotest, as root of a user namespace, cannot set its groups")
    def test_reprotest_finds_the_package_reproducible(self):
        # Its builds vary the path, time, locale, user, host name, kernel,
        # umask, file order and more; the file order needs FUSE.
        variations = [] if os.path.exists("/dev/fuse") else ["--vary=-fileordering"]
        # The host name is varied inside a user namespace of its own.
        if refusal := user_namespace_refusal():
            print(f"reprotest varies no host name: the kernel makes no user namespace here ({refusal})",
                  file=sys.stderr)
            variations.append("--vary=-domain_host")
        with tempfile.TemporaryDirectory(dir=BUILD_DIR) as scratch:
            source = os.path.join(scratch, "showtools")
            copy_sources(SOURCE_DIR, source)
            done = subprocess.run(
                ["reprotest", *variations, "--vary=-user_group",
                 "-c", " ".join(["DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage --no-sign -b",
                                 *build_check_options(SOURCE_DIR)]),
                 source, "../*.*deb", "--", "null"],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                env=clean_environment(TMPDIR=scratch))
        self.assertEqual(done.returncode, 0, f"reprotest {' '.join(variations)} failed:\n" + done.stdout[-6000:])
        self.assertIn("Reproduction successful", done.stdout)


if __name__ == "__main__":
    unittest.main()
