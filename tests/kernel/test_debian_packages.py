"""How the kernels' cache picks a package: through the real apt, from a
repository that the test writes (a pool of small packages and its index,
made with dpkg-deb and dpkg-scanpackages), which can list a version that
its pool does not hold, as a mirror may, and can be signed (with
apt-ftparchive and a throwaway gpg key) past its Valid-Until date, as a
mirror that keeps a snapshot is. apt runs as on a machine whose own apt
has no settings: the test's configuration must hold all that it needs."""

import email.utils
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import unittest.mock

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

    def sign(self, home, key, days):
        """The Release file of the release, written a week before it was
        valid until, days ago, and its InRelease signed by key of the gpg
        home folder home. Gives the Valid-Until date as the file says it."""
        suite = os.path.join(self.folder, "dists", RELEASE)
        fields = {"Origin": "Debian", "Label": "Debian", "Suite": RELEASE, "Codename": RELEASE,
                  "Architectures": ARCH, "Components": "main",
                  "Date": email.utils.formatdate(time.time() - (days + 7) * 86400, usegmt=True),
                  "ValidTime": str(-days * 86400)}  # counted from now
        options = [f"-oAPT::FTPArchive::Release::{name}={value}" for name, value in fields.items()]
        release = subprocess.run(["apt-ftparchive", *options, "release", "."], cwd=suite,
                                 capture_output=True, check=True).stdout
        with open(os.path.join(suite, "Release"), "wb") as f:
            f.write(release)
        subprocess.run(["gpg", "--homedir", home, "--batch", "--yes", "--local-user", key,
                        "--clearsign", "--output", "InRelease", "Release"], cwd=suite, check=True,
                       capture_output=True)
        return re.search(rb"^Valid-Until: (.+)$", release, re.M).group(1).decode()


def image(version, flavour="arm64"):
    abi = version.split("-")[0]
    return f"linux-image-{abi}+deb13-{flavour}"


class WithoutHostSettings(unittest.TestCase):
    """A folder for each test, and apt reading none of this machine's
    settings (APT_CONFIG points its main file and parts elsewhere)."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.repository = Repository(os.path.join(self.folder, "mirror"))
        empty = os.path.join(self.folder, "no-settings")
        os.mkdir(empty)
        host = os.path.join(self.folder, "host.conf")
        with open(host, "w") as f:
            f.write(f'Dir::Etc::main "/dev/null";\nDir::Etc::parts "{empty}";\n')
        settings = unittest.mock.patch.dict(os.environ, {"APT_CONFIG": host})
        settings.start()
        self.addCleanup(settings.stop)

    def chosen(self, cache, path):
        name, version, arch = os.path.basename(path)[:-len(".deb")].split("_")
        self.assertEqual(arch, ARCH)
        return name, version.replace("%3a", ":")


class PackageChoice(WithoutHostSettings):
    def run_with(self, packages):
        """A new run's cache, after the repository lists packages."""
        self.repository.publish(packages)
        archive = Archive(os.path.join(self.folder, "apt"), RELEASE, ARCH,
                          self.repository.uri, trusted=True)
        return Cache(os.path.join(self.folder, "packages"), archive)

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


class ExpiredRelease(WithoutHostSettings):
    """A Release file past its Valid-Until date is taken, and said to be,
    while its signature is checked all the same."""

    def key(self, home, name):
        subprocess.run(["gpg", "--homedir", home, "--batch", "--passphrase", "",
                        "--quick-generate-key", f"{name} <{name}@example.org>", "future-default",
                        "default", "never"], check=True, capture_output=True)
        keyring = os.path.join(self.folder, name + ".gpg")
        with open(keyring, "wb") as f:
            subprocess.run(["gpg", "--homedir", home, "--export", name], stdout=f, check=True)
        return keyring

    def test_taken_when_the_key_named_signed_it_and_refused_otherwise(self):
        home = os.path.join(self.folder, "gnupg")
        os.mkdir(home, 0o700)
        self.addCleanup(subprocess.run, ["gpgconf", "--homedir", home, "--kill", "all"])
        signer, stranger = self.key(home, "signer"), self.key(home, "stranger")
        self.repository.publish([(image("6.12.10-1"), "6.12.10-1", True)])
        # Fifty days ago, as long as a mirror's snapshot has stood.
        until = self.repository.sign(home, "signer", 50)
        for keyring, problem in ((signer, ""), (stranger, "is not signed")):
            with self.subTest(os.path.basename(keyring)):
                shutil.rmtree(os.path.join(self.folder, "apt"), ignore_errors=True)
                archive = Archive(os.path.join(self.folder, "apt"), RELEASE, ARCH,
                                  self.repository.uri, signed_by=keyring)
                cache = Cache(os.path.join(self.folder, "packages"), archive)
                notes = "\n".join(cache.notes)
                if problem:
                    self.assertIn("failed", notes)
                    self.assertIn(problem, notes)
                    self.assertEqual(archive.versions([image("6.12.10-1")]), [])
                else:
                    self.assertNotIn("failed", notes)
                    self.assertIn(f"Note: {archive.expired()[0][0]} was valid until {until};"
                                  " apt takes it, its signature checked", notes)
                    self.assertEqual(self.chosen(cache, cache.kernel("linux-image-arm64")),
                                     (image("6.12.10-1"), "6.12.10-1"))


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
