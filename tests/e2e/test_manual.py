"""The manual pages: installed compressed under share/man/man1, and naming
the settings that the programs were built with, whatever their text."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from programs import program

BUILD_DIR = program("BUILD_DIR")
SOURCE_DIR = program("SOURCE_DIR")
PAGES = {
    "showfile": ["SHOWFILE_PATH"],
    "showip": ["SHOWIP_RESOLVER", "SHOWIP_ECHO_DOMAIN", "SHOWIP_DEMO_HOST"],
}


def cached_settings(build_dir):
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        return dict(re.findall(r"^(SHOW\w+):STRING=(.*)$", f.read(), re.MULTILINE))


def rendered(page):
    """The page as man shows it, as plain text; fails on any warning."""
    done = subprocess.run(["man", "--warnings", "-l", page], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True,
                          env=dict(os.environ, MANWIDTH="200", MAN_KEEP_FORMATTING="", LC_ALL="C.UTF-8"))
    if done.returncode != 0 or done.stderr:
        raise AssertionError(f"man on {page}: {done.stderr}")
    return re.sub(r".\x08", "", done.stdout)


@unittest.skipUnless(shutil.which("man"), "needs man (Debian package man-db)")
class ManualPages(unittest.TestCase):
    def expect_settings(self, pages_dir, settings, suffix=""):
        for name, variables in PAGES.items():
            text = rendered(os.path.join(pages_dir, name + ".1" + suffix))
            for variable in variables:
                with self.subTest(page=name, variable=variable):
                    self.assertIn(variable, text)
                    self.assertIn(settings[variable], text)

    def test_installed_pages_name_the_settings_of_the_build(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], check=True,
                           stdout=subprocess.DEVNULL)
            pages_dir = os.path.join(prefix, "share", "man", "man1")
            self.assertEqual(sorted(os.listdir(pages_dir)), ["showfile.1.gz", "showip.1.gz"])
            # man reads the compressed pages as they are.
            self.expect_settings(pages_dir, cached_settings(BUILD_DIR), ".gz")

    def test_settings_that_roff_would_read_as_escapes_or_hyphens_show_as_given(self):
        settings = {
            "SHOWFILE_PATH": r"/srv/a-b\c/make-file",
            "SHOWIP_RESOLVER": "127.0.0.53",
            "SHOWIP_ECHO_DOMAIN": "echo-service.test",
            "SHOWIP_DEMO_HOST": "demo-host.test",
        }
        with tempfile.TemporaryDirectory() as build_dir:
            subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", build_dir]
                           + [f"-D{k}={v}" for k, v in settings.items()],
                           check=True, stdout=subprocess.DEVNULL)
            self.expect_settings(os.path.join(build_dir, "man"), settings)
            showfile = rendered(os.path.join(build_dir, "man", "showfile.1"))
            self.assertIn("File object make-file", showfile, "the base name in the example")


if __name__ == "__main__":
    unittest.main()
