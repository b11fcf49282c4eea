"""Two clean builds of the same sources, in different folders and under
different umasks, give the same programs, as built and as installed, and
the same Debian package, byte for byte."""

import filecmp
import os
import shutil
import subprocess
import tempfile
import unittest

from programs import ARCH, program

SOURCE_DIR = program("SOURCE_DIR")
PROGRAMS = ["showfile", "showip"]


def copy_sources(destination):
    """The source tree without its build folders and version control."""
    def ignored(folder, names):
        top = os.path.samefile(folder, SOURCE_DIR)
        return [n for n in names if n == "__pycache__" or top and (n.startswith("build") or n == ".git")]
    shutil.copytree(SOURCE_DIR, destination, ignore=ignored)


def build(tree, umask):
    """Builds, installs and packages the sources in tree/src; gives back
    the package's path. Neither copy is a checkout and the environment
    sets no SOURCE_DATE_EPOCH, so both take the time of the changelog's
    latest entry."""
    source, out = os.path.join(tree, "src"), os.path.join(tree, "out")
    environment = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    for argv in (["cmake", "-S", source, "-B", out, f"-DSHOWTOOLS_ARCH={ARCH}"],
                 ["cmake", "--build", out, "--parallel"],
                 ["cmake", "--install", out, "--prefix", os.path.join(tree, "usr")],
                 ["cpack", "--config", os.path.join(out, "CPackConfig.cmake"),
                  "-B", os.path.join(tree, "package")]):
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, env=environment, umask=umask)
    [deb] = [n for n in os.listdir(os.path.join(tree, "package")) if n.endswith(".deb")]
    return os.path.join("package", deb)


def listing(deb):
    return subprocess.run(["dpkg-deb", "--contents", deb], check=True,
                          stdout=subprocess.PIPE, text=True).stdout


class ReproducibleBuild(unittest.TestCase):
    def test_two_builds_in_different_folders_give_identical_programs_and_package(self):
        with tempfile.TemporaryDirectory() as scratch:
            # Different names and depths, so that no path can hide in both
            # alike, and umasks that would show in any mode left to them.
            trees = [os.path.join(scratch, "one"), os.path.join(scratch, "second", "tree")]
            debs = []
            for tree, umask in zip(trees, (0o022, 0o077)):
                copy_sources(os.path.join(tree, "src"))
                debs.append(build(tree, umask))
            first, second = trees
            for name in PROGRAMS:
                for built in (os.path.join("out", name), os.path.join("usr", "bin", name)):
                    with self.subTest(built):
                        self.assertTrue(filecmp.cmp(os.path.join(first, built),
                                                    os.path.join(second, built), shallow=False))
            with self.subTest("package"):
                self.assertEqual(debs[0], debs[1])
                one, two = os.path.join(first, debs[0]), os.path.join(second, debs[1])
                self.assertTrue(filecmp.cmp(one, two, shallow=False),
                                "the packages differ:\n" + listing(one) + "\n" + listing(two))


if __name__ == "__main__":
    unittest.main()
