"""Debian 12's packages of another architecture, fetched with apt-get
download into a cache folder that keeps them between runs, and unpacked
there with dpkg-deb."""

import contextlib
import fcntl
import glob
import os
import subprocess

APT_GET = ["apt-get", "-o", "DPkg::Lock::Timeout=900"]
# Held while apt's architectures or lists change: the tests of several
# architectures may run at once.
LOCK = "/run/lock/showtools-apt.lock"


def _output(argv):
    return subprocess.run(argv, capture_output=True, text=True, check=True).stdout


def _known_architectures():
    return (_output(["dpkg", "--print-architecture"]).split()
            + _output(["dpkg", "--print-foreign-architectures"]).split())


def _as_root(what):
    if os.geteuid() != 0:
        raise RuntimeError(f"{what} needs root: run this test as root once, or do it by hand")


@contextlib.contextmanager
def _apt_changing():
    with open(LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def _update():
    _as_root("apt-get update")
    with _apt_changing():
        subprocess.run(APT_GET + ["update"], check=True)


def _take_architecture(arch):
    """Makes apt know arch's packages."""
    if arch in _known_architectures():
        return
    _as_root(f"dpkg --add-architecture {arch}")
    with _apt_changing():
        if arch not in _known_architectures():
            subprocess.run(["dpkg", "--add-architecture", arch], check=True)
            subprocess.run(APT_GET + ["update"], check=True)


def _download(names, folder):
    """apt-get download of names into folder, once more after apt-get
    update when the lists are older than the archive."""
    argv = APT_GET + ["download", *names]
    if subprocess.run(argv, cwd=folder).returncode != 0:
        _update()
        subprocess.run(argv, cwd=folder, check=True)


class Cache:
    """The packages of one architecture in folder, and how many bytes this
    run fetched."""

    def __init__(self, folder, arch):
        self.folder, self.arch = folder, arch
        self.fetched = 0
        os.makedirs(folder, exist_ok=True)

    def _found(self, pattern):
        return sorted(glob.glob(os.path.join(self.folder, f"{pattern}_{self.arch}.deb")))

    def _fetch(self, name, version=""):
        """The .deb of the package name, in version if given, downloaded."""
        before = set(self._found("*"))
        _take_architecture(self.arch)
        _download([f"{name}:{self.arch}" + (f"={version}" if version else "")], self.folder)
        (new,) = set(self._found("*")) - before
        self.fetched += os.path.getsize(new)
        return new

    def package(self, name):
        """The .deb of the package name: from the cache, or fetched."""
        found = self._found(f"{name}_*")
        return found[-1] if found else self._fetch(name)

    def kernel(self, flavour):
        """The .deb of the kernel image that linux-image-flavour depends on,
        in the version it names: the metapackage itself holds no kernel,
        and is not kept."""
        found = self._found(f"linux-image-[0-9]*-{flavour}_*")
        if found:
            return found[-1]
        metapackage = self._fetch(f"linux-image-{flavour}")
        depends = _output(["dpkg-deb", "-f", metapackage, "Depends"])
        os.remove(metapackage)
        # "linux-image-6.1.0-59-arm64 (= 6.1.195-1)": the image and its version.
        image = next(d for d in depends.split(",") if d.strip().startswith("linux-image-"))
        name, _, version = image.strip().partition(" ")
        return self._fetch(name, version.strip("()= "))

    def unpacked(self, deb):
        """The folder that deb's files are unpacked in, once."""
        folder = deb[:-len(".deb")]
        if not os.path.isdir(folder):
            subprocess.run(["dpkg-deb", "-x", deb, folder + ".part"], check=True)
            os.rename(folder + ".part", folder)
        return folder
