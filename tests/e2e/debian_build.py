"""Building the Debian package as Debian does, with dpkg-buildpackage, from
a clean copy of the sources in a scratch folder, so that the sources stay
untouched and everything the build writes stays in that folder."""

import json
import os
import re
import shutil
import subprocess

# dpkg-buildpackage's flags and options come from the command line alone.
CLEARED = ("CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS", "DEB_BUILD_OPTIONS", "DEB_BUILD_PROFILES",
           "DEB_BUILD_MAINT_OPTIONS", "SOURCE_DATE_EPOCH", "MAKEFLAGS", "MFLAGS")


def compat_level(source_dir):
    """The debhelper compatibility level that debian/control asks for."""
    with open(os.path.join(source_dir, "debian", "control")) as f:
        return int(re.search(r"debhelper-compat \(= (\d+)\)", f.read())[1])


def release_predates(source_dir):
    """Whether this release's debhelper takes the package's level only as
    a beta (Debian 12's and 13's take 14 so, unstable's as a stable level)
    and so provides no debhelper-compat for it: dpkg-buildpackage is then
    told not to check the build dependencies (-d), which the tests'
    set-up installs, and lintian still asks for what unstable's tools call
    redundant."""
    provides = subprocess.run(["dpkg-query", "-W", "-f", "${Provides}", "debhelper"],
                              stdout=subprocess.PIPE, text=True).stdout
    return f"debhelper-compat (= {compat_level(source_dir)})" not in provides


def build_check_options(source_dir):
    return ["-d"] if release_predates(source_dir) else []


def copy_sources(source_dir, destination):
    """The source tree without its build folders and version control."""
    def ignored(folder, names):
        top = os.path.samefile(folder, source_dir)
        return [n for n in names if n == "__pycache__" or top and (n.startswith("build") or n == ".git")]
    shutil.copytree(source_dir, destination, ignore=ignored)


def clean_environment(**settings):
    environment = {k: v for k, v in os.environ.items() if k not in CLEARED}
    environment.update(settings)
    return environment


def build_package(source_dir, folder, *options, umask=0o022, changelog_entry="", **environment):
    """Copies the sources into folder/showtools, with changelog_entry
    before the changelog's first, and builds there with dpkg-buildpackage
    -us -uc and options, which writes its files into folder; gives back the
    .changes file's path. The build's log is folder/build.log."""
    tree = os.path.join(folder, "showtools")
    copy_sources(source_dir, tree)
    if changelog_entry:
        with open(os.path.join(tree, "debian", "changelog"), "r+") as f:
            entries = f.read()
            f.seek(0)
            f.write(changelog_entry + "\n" + entries)
    jobs = min(4, os.cpu_count() or 1)
    with open(os.path.join(folder, "build.log"), "w") as log:
        done = subprocess.run(["dpkg-buildpackage", "-us", "-uc", f"-j{jobs}",
                               *build_check_options(source_dir), *options], cwd=tree,
                              stdout=log, stderr=subprocess.STDOUT, umask=umask,
                              env=clean_environment(**environment))
    if done.returncode != 0:
        with open(os.path.join(folder, "build.log")) as log:
            raise AssertionError("dpkg-buildpackage failed:\n" + log.read()[-6000:])
    [changes] = [n for n in os.listdir(folder) if n.endswith(".changes")]
    return os.path.join(folder, changes)


def changes_files(changes):
    """The names of the files that a .changes file lists."""
    with open(changes) as f:
        files = re.search(r"^Files:\n((?: .*\n)+)", f.read(), re.MULTILINE)[1]
    return [line.split()[-1] for line in files.splitlines()]


def elf_machine(source_dir, debian_arch):
    """The e_machine of the programs for Debian's architecture debian_arch,
    as the architecture's entry in cmake/architectures/ gives it."""
    script = os.path.join(source_dir, "cmake", "architectures.cmake")
    entries = json.loads(subprocess.run(["cmake", "-D", "query=json", "-P", script],
                                        capture_output=True, text=True, check=True).stdout)
    (entry,) = [entry for entry in entries.values() if entry["debian"] == [debian_arch]]
    return int(entry["elf"][2], 0)
