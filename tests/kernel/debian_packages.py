"""A Debian release's packages of one architecture, fetched with apt through
a configuration of its own (its own sources for that release on this
machine's mirror, its own lists, cache and architecture, and what the
archive needs of apt), so that neither this machine's release nor its apt
and dpkg state matter, and no root is needed. The packages stay in a cache
folder that follows the index."""

import datetime
import email.utils
import functools
import glob
import io
import os
import re
import shutil
import subprocess
import urllib.parse

SOURCES = ("/etc/apt/sources.list", "/etc/apt/sources.list.d")
# A kernel image's name is linux-image-<ABI>-<flavour>, the ABI being
# 6.1.0-59 in Debian 12 and 6.12.38+deb13 in Debian 13: what follows it
# (rt-arm64, arm64-16k) is another flavour.
ABI = r"[0-9][0-9.]*(-[0-9]+)?(\+[0-9a-z]+)?"


def _dpkg_compare(a, b):
    if a == b:
        return 0
    return 1 if subprocess.run(["dpkg", "--compare-versions", a, "gt", b]).returncode == 0 else -1


def newest_first(found):
    """The (name, version, ...) tuples of found, the newest version first,
    as dpkg orders versions."""
    return sorted(found, key=functools.cmp_to_key(lambda x, y: _dpkg_compare(y[1], x[1])))


def _deb822(path):
    """The stanzas of a deb822 file as dictionaries, a field's continued
    lines kept."""
    stanzas, stanza, field = [], {}, None
    with open(path) as f:
        for line in f.read().splitlines() + [""]:
            if line.startswith("#"):
                continue
            if not line.strip():
                if stanza:
                    stanzas.append(stanza)
                stanza, field = {}, None
            elif line[0] in " \t" and field:
                stanza[field] += "\n" + line
            else:
                field, _, value = line.partition(":")
                field = field.strip().lower()
                stanza[field] = value.strip()
    return stanzas


def _one_line(line):
    """The entry of a sources.list line as a stanza of deb822's fields."""
    match = re.match(r"\s*(deb|deb-src)\s+(?:\[([^]]*)\]\s+)?(\S+)\s+(\S+)\s*(.*)", line)
    if not match:
        return None
    kind, options, uri, suite, components = match.groups()
    stanza = {"types": kind, "uris": uri, "suites": suite, "components": components}
    for option in (options or "").split():
        name, _, value = option.partition("=")
        stanza[name.lower()] = value.replace(",", " ")
    return stanza


def host_entries():
    """The enabled deb entries of this machine's sources, in apt's order."""
    paths = [SOURCES[0]] + sorted(glob.glob(os.path.join(SOURCES[1], "*.list"))
                                  + glob.glob(os.path.join(SOURCES[1], "*.sources")))
    entries = []
    for path in paths:
        if not os.path.isfile(path):
            continue
        if path.endswith(".sources"):
            found = _deb822(path)
        else:
            with open(path) as f:
                found = [_one_line(line) for line in f if not line.lstrip().startswith("#")]
        entries += [e for e in found if e and "deb" in e.get("types", "").split()
                    and e.get("enabled", "yes").lower() != "no"]
    return entries


def _archive_root(uri, suite):
    """Whether uri is a Debian archive's root: its lists name Origin and
    Label Debian for suite (those of debian-security say Debian-Security),
    or, where this machine has no lists, its path ends in /debian."""
    site = urllib.parse.urlsplit(uri.rstrip("/") + "/")
    prefix = (site.netloc + site.path).rstrip("/").replace("/", "_")
    for release in glob.glob(f"/var/lib/apt/lists/{glob.escape(prefix)}_dists_{glob.escape(suite)}_*Release"):
        with open(release, errors="replace") as f:
            head = f.read(4096)
        return re.search(r"^Origin: Debian$", head, re.M) and re.search(r"^Label: Debian$", head, re.M)
    return site.path.rstrip("/").endswith("/debian")


def host_mirror():
    """This machine's Debian mirror, as the URI and the Signed-By of the
    host's entry for it (empty where the host's trusted keys stand for
    it)."""
    for entry in host_entries():
        for uri in entry.get("uris", "").split():
            if any(_archive_root(uri, suite) for suite in entry.get("suites", "").split()):
                return uri, entry.get("signed-by", "")
    raise RuntimeError(f"no Debian archive among the deb entries of {' and '.join(SOURCES)}")


class Archive:
    """The packages of one Debian release for one architecture, as apt sees
    them with the configuration kept in folder: folder/apt.conf, which
    `apt-get -c` takes by hand too."""

    def __init__(self, folder, release, arch, uri, signed_by="", trusted=False):
        self.folder, self.release, self.arch = folder, release, arch
        for part in ("sources.list.d", "preferences.d", "lists/partial", "archives/partial"):
            os.makedirs(os.path.join(folder, part), exist_ok=True)
        open(os.path.join(folder, "status"), "a").close()
        entry = ["Types: deb", f"URIs: {uri}", f"Suites: {release}", "Components: main"]
        if signed_by:
            entry.append(f"Signed-By: {signed_by}")
        if trusted:
            entry.append("Trusted: yes")
        with open(os.path.join(folder, "sources.list.d", "debian.sources"), "w") as f:
            f.write("\n".join(entry) + "\n")
        # Read after this machine's own settings (proxies and the like),
        # in place of its sources, preferences, lists, cache, dpkg status and
        # architectures. A mirror that keeps a snapshot of the archive
        # serves a Release file past its Valid-Until date: apt takes it here
        # whatever this machine says, and still checks its signature.
        here = os.path.abspath(folder)
        settings = {
            "Dir::Etc::sourcelist": "/dev/null",
            "Dir::Etc::sourceparts": f"{here}/sources.list.d",
            "Dir::Etc::preferences": "/dev/null",
            "Dir::Etc::preferencesparts": f"{here}/preferences.d",
            "Dir::State": here,
            "Dir::State::lists": f"{here}/lists",
            "Dir::State::status": f"{here}/status",
            "Dir::Cache": here,
            "Dir::Cache::archives": f"{here}/archives",
            "APT::Architecture": arch,
            "Acquire::Languages": "none",
            "Acquire::Check-Valid-Until": "false",
        }
        self.config = os.path.join(folder, "apt.conf")
        with open(self.config, "w") as f:
            f.writelines(f'{name} "{value}";\n' for name, value in settings.items())
            f.write(f'#clear APT::Architectures;\nAPT::Architectures {{ "{arch}"; }};\n')

    def _apt(self, tool, *arguments, cwd=None):
        return subprocess.run([tool, "-q", "-c", self.config, *arguments], cwd=cwd,
                              capture_output=True, text=True)

    def update(self):
        """apt-get update: what it fetched as apt says it ("9,755 kB"), and
        on failure what apt said (the lists of an earlier update stay in
        use)."""
        done = self._apt("apt-get", "update")
        fetched = re.search(r"^Fetched (\S+ \S*B) in", done.stdout, re.M)
        said = [line for line in done.stderr.splitlines() if line.startswith(("E:", "W:"))]
        failed = done.returncode != 0 or any(line.startswith("E:") for line in said)
        return fetched.group(1) if fetched else "0 B", ("\n".join(said) or done.stderr) if failed else ""

    def expired(self):
        """Each Release file of the lists whose Valid-Until date has passed,
        as (its name in the lists, that date as it says it)."""
        found = []
        for path in sorted(glob.glob(os.path.join(self.folder, "lists", "*Release"))):
            with open(path, errors="replace") as f:
                until = re.search(r"^Valid-Until: (.+)$", f.read(), re.M)
            if until and email.utils.parsedate_to_datetime(until.group(1)) < \
                    datetime.datetime.now(datetime.timezone.utc):
                found.append((os.path.basename(path), until.group(1)))
        return found

    def names(self, prefix):
        """The names of the index's packages that begin with prefix."""
        return self._apt("apt-cache", "pkgnames", prefix).stdout.split()

    def versions(self, names):
        """Each (name, version) that the index lists of the packages names."""
        if not names:
            return []
        listed = self._apt("apt-cache", "madison", *names).stdout
        return sorted({tuple(field.strip() for field in line.split("|")[:2])
                       for line in listed.splitlines() if line.count("|") >= 2})

    def download(self, name, version, folder):
        """apt-get download of name in version into folder: the error that
        apt gave, or empty."""
        done = self._apt("apt-get", "download", f"{name}={version}", cwd=folder)
        if done.returncode == 0:
            return ""
        errors = [line for line in done.stderr.splitlines() if line.startswith("E:")]
        return "\n".join(errors) or done.stderr.strip()


class Cache:
    """The packages of one architecture in folder, each fetched through
    archive, and what this run fetched and said of them."""

    def __init__(self, folder, archive):
        self.folder, self.archive = folder, archive
        self.fetched = 0  # bytes
        self.notes = []
        os.makedirs(folder, exist_ok=True)
        fetched, problem = archive.update()
        self.notes.append(f"apt-get update for Debian {archive.release} {archive.arch} "
                          + (f"failed, and the lists from before stay in use: {problem}" if problem
                             else f"fetched {fetched} of lists"))
        for name, until in archive.expired():
            self.notes.append(f"Note: {name} was valid until {until}; apt takes it, its signature checked")

    def _path(self, name, version):
        # As apt-get download names its files.
        return os.path.join(self.folder, f"{name}_{version.replace(':', '%3a')}_{self.archive.arch}.deb")

    def _cached(self, matches):
        """The (name, version, path) of each cached package whose name
        matches."""
        found = []
        for path in glob.glob(os.path.join(self.folder, f"*_{self.archive.arch}.deb")):
            name, version, _ = os.path.basename(path).split("_")
            if matches(name):
                found.append((name, version.replace("%3a", ":"), path))
        return found

    def newest(self, prefix, matches, what):
        """The .deb of the newest version that the index lists of the
        packages whose names match, and that the mirror serves: from the
        cache, or fetched. The others of these in the cache are dropped.
        Where the mirror serves none, the newest in the cache stands, with a
        note that says so."""
        names = [n for n in self.archive.names(prefix) if matches(n)]
        listed = newest_first(self.archive.versions(names))
        chosen = None
        partial = os.path.join(self.folder, "partial")
        for name, version in listed:
            path = self._path(name, version)
            if os.path.exists(path):
                chosen = path
                break
            # Into a folder of its own first: an interrupted download is
            # no package.
            shutil.rmtree(partial, ignore_errors=True)
            os.mkdir(partial)
            error = self.archive.download(name, version, partial)
            if not error:
                # Named for its own architecture, which is "all" for firmware.
                (downloaded,) = os.listdir(partial)
                os.rename(os.path.join(partial, downloaded), path)
                self.fetched += os.path.getsize(path)
                chosen = path
                break
            self.notes.append(f"the mirror does not serve {name} {version} that the index lists: {error}")
        shutil.rmtree(partial, ignore_errors=True)
        if chosen is None:
            cached = newest_first(self._cached(matches))
            if not cached:
                raise RuntimeError(
                    f"no {what} of {self.archive.arch} in Debian {self.archive.release} to be had:"
                    f" the index lists {', '.join(' '.join(p) for p in listed) or 'none'}"
                    + "".join("; " + note for note in self.notes))
            chosen = cached[0][2]
            self.notes.append(f"{os.path.basename(chosen)} from the cache, which the index"
                              f" {'lists' if cached[0][:2] in listed else 'no longer lists'}:"
                              " the mirror serves none that it lists")
        for _, _, path in self._cached(matches):
            if path != chosen:
                os.remove(path)
                shutil.rmtree(path[:-len(".deb")], ignore_errors=True)
        return chosen

    def package(self, name):
        """The .deb of the package name."""
        return self.newest(name, lambda n: n == name, name)

    def kernel(self, metapackage):
        """The .deb of the newest kernel image of metapackage's flavour
        (linux-image-<flavour> holds none itself, but depends on the newest
        image)."""
        flavour = metapackage[len("linux-image-"):]
        # From Linux 7 on the image is in linux-binary-<version>-<flavour>,
        # on which linux-image-<version>-<flavour> depends.
        for kind in ("binary", "image"):
            image = re.compile(f"linux-{kind}-{ABI}-{re.escape(flavour)}")
            if any(image.fullmatch(name) for name in self.archive.names(f"linux-{kind}-")):
                break
        return self.newest(f"linux-{kind}-", image.fullmatch, f"image of {metapackage}")

    def kernel_config(self, image):
        """The .deb that holds the configuration that the kernel image of the
        package image was built with: the image's own, or from Linux 7 on
        linux-base-<version>-<flavour> of the same version."""
        name, version, _ = os.path.basename(image).split("_")
        if not name.startswith("linux-binary-"):
            return image
        base = "linux-base-" + name[len("linux-binary-"):]
        return self.newest(base, lambda n: n == base, f"configuration of {name} {version}")

    def unpacked(self, deb, *members):
        """The folder that deb's files matching the patterns members (or
        all) are unpacked in, once for those patterns (the folder's
        .members names them)."""
        folder = deb[:-len(".deb")]
        named = "\n".join(members) + "\n"
        marker = os.path.join(folder, ".members")
        if os.path.isdir(folder):
            with open(marker) if os.path.isfile(marker) else io.StringIO() as f:
                if f.read() != named:
                    shutil.rmtree(folder)
        if not os.path.isdir(folder):
            shutil.rmtree(folder + ".part", ignore_errors=True)
            os.makedirs(folder + ".part")
            with subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE) as data:
                subprocess.run(["tar", "-x", "-C", folder + ".part", "--wildcards", *members],
                               stdin=data.stdout, check=True)
            if data.returncode:
                raise RuntimeError(f"dpkg-deb --fsys-tarfile {deb} failed")
            with open(os.path.join(folder + ".part", ".members"), "w") as f:
                f.write(named)
            os.rename(folder + ".part", folder)
        return folder
