"""Two clean builds of the same sources, in different folders, give the
same programs byte for byte, both as built and as installed."""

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


def build(source, build_dir, prefix):
    for argv in (["cmake", "-S", source, "-B", build_dir, f"-DSHOWTOOLS_ARCH={ARCH}"],
                 ["cmake", "--build", build_dir, "--parallel"],
                 ["cmake", "--install", build_dir, "--prefix", prefix]):
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)


class ReproducibleBuild(unittest.TestCase):
    def test_two_builds_in_different_folders_give_identical_programs(self):
        with tempfile.TemporaryDirectory() as scratch:
            # Different names and depths, so that no path can hide in both alike.
            trees = [os.path.join(scratch, "one"), os.path.join(scratch, "second", "tree")]
            for tree in trees:
                copy_sources(os.path.join(tree, "src"))
                build(os.path.join(tree, "src"), os.path.join(tree, "out"), os.path.join(tree, "usr"))
            first, second = trees
            for name in PROGRAMS:
                for built in (os.path.join("out", name), os.path.join("usr", "bin", name)):
                    with self.subTest(built):
                        self.assertTrue(filecmp.cmp(os.path.join(first, built),
                                                    os.path.join(second, built), shallow=False))


if __name__ == "__main__":
    unittest.main()
