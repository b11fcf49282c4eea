"""How the kernels' cache picks a package: through the real apt, from a
repository that the test writes (a pool of small packages and its index,
made with dpkg-deb and dpkg-scanpackages), which can list a version that
its pool does not hold, as a mirror may."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import debian_packages
from debian_packages import Archive, Cache

ARCH = os.environ.get("DEBIAN_ARCH", "arm64")
RELEASE = "trixie"


class Repository:
    """A repository of one release and architecture in folder."""

    def __init__(self, folder):
        self.folder = folder
        self.uri = "file:" + folder

    def publish(self, packages):
        """Lists packages, each (name, version, served), in the index; the
        pool holds those served."""
        shutil.rmtree(self.folder, ignore_errors=True)
        index = os.path.join(self.folder, "dists", RELEASE, "main", f"binary-{ARCH}")
        os.makedirs(index)
        os.makedirs(os.path.join(self.folder, "pool"))
        unserved = []
        for name, version, served in packages:
            root = os.path.join(self.folder, "build", name + version)
            os.makedirs(os.path.join(root, "DEBIAN"))
            os.makedirs(os.path.join(root, "boot"))
            with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
                f.write(f"Package: {name}\nVersion: {version}\nArchitecture: {ARCH}\n"
                        "Maintainer: showtools <showtools@example.org>\nDescription: a test\n")
            with open(os.path.join(root, "boot", "vmlinuz-" + name), "w") as f:
                f.write(version)
            deb = os.path.join(self.folder, "pool", f"{name}_{version.replace(':', '%3a')}.deb")
            subprocess.run(["dpkg-deb", "--build", root, deb], check=True, capture_output=True)
            if not served:
                unserved.append(deb)
        with open(os.path.join(index, "Packages"), "w") as f:
            subprocess.run(["dpkg-scanpackages", "pool", "/dev/null"], cwd=self.folder,
                           stdout=f, stderr=subprocess.DEVNULL, check=True)
        for deb in unserved:
            os.remove(deb)


def image(version, flavour="arm64"):
    abi = version.split("-")[0]
    return f"linux-image-{abi}+deb13-{flavour}"


class PackageChoice(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.repository = Repository(os.path.join(self.folder, "mirror"))

    def run_with(self, packages):
        """A new run's cache, after the repository lists packages."""
        self.repository.publish(packages)
        archive = Archive(os.path.join(self.folder, "apt"), RELEASE, ARCH,
                          self.repository.uri, trusted=True)
        return Cache(os.path.join(self.folder, "packages"), archive)

    def chosen(self, cache, path):
        name, version, arch = os.path.basename(path)[:-len(".deb")].split("_")
        self.assertEqual(arch, ARCH)
        return name, version.replace("%3a", ":")

    def test_the_newest_as_dpkg_orders_versions_of_the_flavour_alone(self):
        cache = self.run_with([
            (image("6.12.9-1"), "6.12.9-1", True),
            (image("6.12.10-1"), "6.12.10-1", True),
            ("linux-image-6.1.0-59-arm64", "6.1.195-1", True),  # Debian 12's way of naming the ABI
            (image("6.12.11-1", "rt-arm64"), "6.12.11-1", True),
            (image("6.12.12-1", "arm64-16k"), "6.12.12-1", True),
            (image("6.12.13-1") + "-unsigned", "6.12.13-1", True),
            ("busybox-static", "1:1.37.0~rc1-1", True),
            ("busybox-static", "1:1.36.1-9", True),
        ])
        self.assertEqual(self.chosen(cache, cache.kernel("linux-image-arm64")),
                         (image("6.12.10-1"), "6.12.10-1"))
        self.assertEqual(self.chosen(cache, cache.kernel("linux-image-arm64-16k")),
                         (image("6.12.12-1", "arm64-16k"), "6.12.12-1"))
        self.assertEqual(self.chosen(cache, cache.package("busybox-static")),
                         ("busybox-static", "1:1.37.0~rc1-1"))
        # The kernel's one file, unpacked alone.
        unpacked = cache.unpacked(cache.kernel("linux-image-arm64"), "./boot/vmlinu*")
        self.assertEqual(os.listdir(os.path.join(unpacked, "boot")), ["vmlinuz-" + image("6.12.10-1")])

    def test_the_cache_follows_the_index(self):
        steps = [
            # What the index lists (version, served), what the run takes,
            # whether it fetches it, and a part of each note it adds to the
            # one on apt-get update, in order.
            ([("6.12.10-1", True)], "6.12.10-1", True, []),
            ([("6.12.10-1", True), ("6.12.11-1", True)], "6.12.11-1", True, []),
            ([("6.12.11-1", True), ("6.12.12-1", False)], "6.12.11-1", False,
             [f"the mirror does not serve {image('6.12.12-1')} 6.12.12-1"]),
            ([("6.12.13-1", True)], "6.12.13-1", True, []),
            ([("6.12.14-1", False)], "6.12.13-1", False,
             [f"the mirror does not serve {image('6.12.14-1')} 6.12.14-1",
              "which the index no longer lists"]),
        ]
        for listed, version, fetches, notes in steps:
            with self.subTest(listed=listed):
                cache = self.run_with([(image(v), v, served) for v, served in listed])
                deb = cache.kernel("linux-image-arm64")
                self.assertEqual(self.chosen(cache, deb), (image(version), version))
                self.assertEqual(cache.fetched > 0, fetches)
                self.assertTrue(cache.notes[0].startswith("apt-get update"), cache.notes)
                added = cache.notes[1:]
                self.assertEqual(len(added), len(notes), added)
                for note, part in zip(added, notes):
                    self.assertIn(part, note)
                # What is not taken leaves the cache.
                self.assertEqual(os.listdir(os.path.join(self.folder, "packages")),
                                 [os.path.basename(deb)])

    def test_a_kernel_that_the_mirror_does_not_serve_nor_the_cache_hold(self):
        cache = self.run_with([(image("6.12.14-1"), "6.12.14-1", False)])
        with self.assertRaisesRegex(RuntimeError, re.escape(f"does not serve {image('6.12.14-1')}")):
            cache.kernel("linux-image-arm64")


class HostMirror(unittest.TestCase):
    """This machine's mirror, read from sources of either format."""

    def test_the_archive_and_its_key_among_other_entries(self):
        cases = [
            ("sources.list", "# deb http://mirror.test/old/debian bookworm main\n"
             "deb-src http://mirror.test/source/debian trixie main\n"
             "deb http://mirror.test/debian-security trixie-security main\n"
             "deb [arch=amd64 signed-by=/keys/debian.gpg] http://mirror.test/debian trixie main\n",
             ("http://mirror.test/debian", "/keys/debian.gpg")),
            ("sources.list.d/debian.sources",
             "Types: deb\nURIs: http://mirror.test/other/debian\nSuites: trixie\nComponents: main\n"
             "Enabled: no\n\n"
             "Types: deb deb-src\nURIs: http://mirror.test/debian\nSuites: trixie trixie-updates\n"
             "Components: main\n# A comment within the entry\nSigned-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n"
             " .\n -----END PGP PUBLIC KEY BLOCK-----\n",
             ("http://mirror.test/debian",
              "\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n -----END PGP PUBLIC KEY BLOCK-----")),
        ]
        for name, text, mirror in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as etc:
                os.makedirs(os.path.join(etc, "sources.list.d"))
                with open(os.path.join(etc, name), "w") as f:
                    f.write(text)
                sources = debian_packages.SOURCES
                debian_packages.SOURCES = (os.path.join(etc, "sources.list"),
                                           os.path.join(etc, "sources.list.d"))
                try:
                    self.assertEqual(debian_packages.host_mirror(), mirror)
                finally:
                    debian_packages.SOURCES = sources


if __name__ == "__main__":
    unittest.main()
