"""Kernels that the tests build, for the architectures that Debian's
archive has none for: from the release's own linux-source (the version
that the package linux-source depends on), with Debian's cross compiler
of the architecture, from tinyconfig, the fragment kernel.config that
every test kernel needs and the architecture's own fragment beside its
entry in cmake/architectures/.

A kernel is built once for each source version, configuration and
compiler, and kept in a cache folder (KERNEL_CACHE) that later runs and
other build directories find; a lock file keeps two builds of the same
kernel, or two extractions of the same source, from colliding."""

import contextlib
import fcntl
import hashlib
import os
import re
import resource
import shutil
import subprocess
import time
import unittest

CACHE = os.environ.get("KERNEL_CACHE", "")
CONFIGS = os.environ.get("KERNEL_CONFIGS", "")  # the fragments' folder, cmake/architectures
COMMON = "kernel.config"
# A few builds run at once beside the other architectures' tests.
JOBS = max(2, len(os.sched_getaffinity(0)) // 4)


@contextlib.contextmanager
def locked(path):
    with open(path, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def source():
    """The package of the release's kernel source (linux-source-6.1 on
    Debian 12), its version and its tarball."""
    depends = subprocess.run(["dpkg-query", "-W", "-f=${Depends}", "linux-source"],
                             capture_output=True, text=True).stdout
    found = re.match(r"(linux-source-[0-9.]+)", depends)
    if not found:
        raise RuntimeError("linux-source is not installed: scripts/test installs it")
    package = found.group(1)
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                             capture_output=True, text=True, check=True).stdout
    return package, version, f"/usr/src/{package}.tar.xz"


def unpacked(package, version, tarball):
    """The source tree of the package, unpacked once into the cache."""
    tree = os.path.join(CACHE, f"{package}_{version}")
    with locked(tree + ".lock"):
        if not os.path.isdir(tree):
            shutil.rmtree(tree + ".part", ignore_errors=True)
            os.makedirs(tree + ".part")
            subprocess.run(["tar", "-xf", tarball, "-C", tree + ".part", "--strip-components=1"],
                           check=True)
            os.rename(tree + ".part", tree)
    return tree


def settings(path):
    """The settings that a fragment asks for: name to value, "n" for one
    that must not be set."""
    wanted = {}
    with open(path) as f:
        for line in f:
            if match := re.match(r"^(CONFIG_\w+)=(.*)$", line):
                wanted[match.group(1)] = match.group(2)
            elif match := re.match(r"^# (CONFIG_\w+) is not set$", line):
                wanted[match.group(1)] = "n"
    return wanted


def known(tree, name):
    """Whether the source tree's Kconfig files define the setting name."""
    pattern = r"^\s*(menu)?config\s+" + name.removeprefix("CONFIG_") + r"\s*$"
    return subprocess.run(["grep", "-rqE", "--include=Kconfig*", pattern, tree]).returncode == 0


def dropped(config, fragments, tree):
    """Each setting of the fragments that the final configuration does not
    have (olddefconfig drops one whose dependencies are missing, silently),
    and each that the source does not have at all (6.12 has no
    RANDOM_TRUST_BOOTLOADER: it trusts the boot loader's seed always)."""
    have = {}
    with open(config) as f:
        for line in f:
            if match := re.match(r"^(CONFIG_\w+)=(.*)$", line):
                have[match.group(1)] = match.group(2)
    wrong, unknown = [], []
    for fragment in fragments:
        for name, value in settings(fragment).items():
            if have.get(name, "n") == value:
                continue
            if value != "n" and name not in have and not known(tree, name):
                unknown.append(f"{name}={value} (of {os.path.basename(fragment)})")
            else:
                wrong.append(f"{name}={value} (of {os.path.basename(fragment)}) is"
                             f" {have.get(name, 'not set')}")
    return wrong, unknown


# The sources that do not build for an architecture, with what stops them:
# its real-kernel test is skipped there, saying so, and its programs stay
# tested under qemu-user. Linux 6.1 (Debian 12) builds both.
UNBUILDABLE = {
    ("alpha", "linux-source-6.12"):
        "arch/alpha/mm/fault.c calls show_signal_msg(), which alpha does not define",
    ("sparc64", "linux-source-6.12"):
        "fs/fcntl.c's BUILD_BUG_ON on the open flags fails: FMODE_NONOTIFY is"
        " sparc's __O_TMPFILE bit (0x2000000)",
}


def compiler_version(cross):
    return subprocess.run([cross + "gcc", "--version"], capture_output=True, text=True,
                          check=True).stdout.splitlines()[0]


def built(machine, cross):
    """The image and configuration of the machine's kernel, built or from
    the cache, and a sentence that says which."""
    if not CACHE or not CONFIGS:
        raise RuntimeError("KERNEL_CACHE and KERNEL_CONFIGS name the kernels' cache and fragments")
    package, version, tarball = source()
    if (machine.name, package) in UNBUILDABLE:
        raise unittest.SkipTest(f"{package} {version} does not build for {machine.name}:"
                                f" {UNBUILDABLE[machine.name, package]}")
    fragments = [os.path.join(CONFIGS, COMMON), os.path.join(CONFIGS, machine.build)]
    key = hashlib.sha256()
    for part in (package, version, machine.linux_arch, machine.image, compiler_version(cross)):
        key.update(part.encode() + b"\0")
    for fragment in fragments:
        with open(fragment, "rb") as f:
            key.update(f.read() + b"\0")
    os.makedirs(CACHE, exist_ok=True)
    kept = os.path.join(CACHE, f"{machine.name}-{key.hexdigest()[:16]}")
    image, config = os.path.join(kept, "image"), os.path.join(kept, "config")
    said = f"{package} {version} with {' and '.join(os.path.basename(f) for f in fragments)}"
    with locked(kept + ".lock"):
        if os.path.isdir(kept):
            return image, config, f"{said}, from the cache {kept}"
        tree = unpacked(package, version, tarball)
        out = kept + ".build"
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        make = ["make", "-C", tree, f"O={out}", f"ARCH={machine.linux_arch}", f"CROSS_COMPILE={cross}"]
        log = os.path.join(out, "build.log")
        started, before = time.monotonic(), resource.getrusage(resource.RUSAGE_CHILDREN)
        with open(log, "w") as f:
            def step(*argv):
                done = subprocess.run(argv, stdout=f, stderr=subprocess.STDOUT)
                if done.returncode:
                    f.flush()
                    with open(log) as shown:
                        tail = shown.read().splitlines()[-30:]
                    raise RuntimeError(f"{' '.join(argv)} failed ({log}):\n" + "\n".join(tail))
            step(*make, "tinyconfig")
            step(os.path.join(tree, "scripts/kconfig/merge_config.sh"), "-m", "-O", out,
                 os.path.join(out, ".config"), *fragments)
            step(*make, "olddefconfig")
            wrong, unknown = dropped(os.path.join(out, ".config"), fragments, tree)
            if unknown:
                print(f"{machine.name}: {package} {version} has no such settings, which its"
                      " fragments ask for: " + ", ".join(unknown))
            if wrong:
                raise RuntimeError(f"the configuration of {machine.name} lost settings that its"
                                   f" fragments ask for ({out}/.config):\n" + "\n".join(wrong))
            # make names an image by its file name (zImage for arch/sh/boot/zImage).
            step(*make, f"-j{JOBS}", os.path.basename(machine.image))
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
        shutil.rmtree(kept + ".part", ignore_errors=True)
        os.makedirs(kept + ".part")
        shutil.copy(os.path.join(out, machine.image), os.path.join(kept + ".part", "image"))
        shutil.copy(os.path.join(out, ".config"), os.path.join(kept + ".part", "config"))
        shutil.copy(log, os.path.join(kept + ".part", "build.log"))
        os.rename(kept + ".part", kept)
        shutil.rmtree(out)
    return image, config, (f"{said}, built with make -j{JOBS} in {time.monotonic() - started:.0f} s"
                           f" ({cpu:.0f} s of CPU) into {kept}")
