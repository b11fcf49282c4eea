"""The README's own commands, run as they are written, in order, in a
clean copy of the sources: setting up, building, installing, building for
another architecture and testing; then what the README shows and names
against what those commands made: the programs' output, the table of
architectures, the tests, and the links to the other pages.

Two kinds of line are not run as they stand: scripts/test, which tests
every architecture on real kernels and fresh systems and is what CI
runs, and a ctest that runs more than one test, which here only lists
what it selects (-N): run in full it would run this test again, and
every other one."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from debian_build import copy_sources
from programs import program

SOURCE_DIR = program("SOURCE_DIR")
NOT_RUN = {"scripts/test"}
LINK = re.compile(r"\]\(([^)#\s]*)(#[^)\s]*)?\)")


def read(path):
    with open(path) as f:
        return f.read()


def blocks(text, language):
    """The fenced blocks of text written in language."""
    return re.findall(rf"^```{language}\n(.*?)^```$", text, re.MULTILINE | re.DOTALL)


def commands(block):
    """A shell block's commands: its lines, joined where one ends in a backslash."""
    return [line for line in block.replace("\\\n", " ").splitlines() if line.strip()]


def sessions(block):
    """A console block's commands, each with the output shown under it."""
    found = []
    for line in block.splitlines():
        if line.startswith("$ "):
            found.append([line[2:], []])
        else:
            found[-1][1].append(line)
    return [(command, "".join(line + "\n" for line in lines)) for command, lines in found]


def first_column(text, header, column=0):
    """The first column (or another) of the table whose header row begins with header."""
    lines = text[text.index("\n" + header) + 1:].split("\n\n")[0].splitlines()
    return [line.lstrip("| ").split(" | ")[column] for line in lines[2:]]


def quoted(cells):
    """The names in backticks in the cells."""
    return {name for cell in cells for name in re.findall(r"`([\w.]+)`", cell)}


def anchor(heading):
    """The anchor that a page's heading gets, as the forges write it."""
    return "#" + re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


class Readme(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.readme = read(os.path.join(SOURCE_DIR, "README.md"))
        cls.scratch = tempfile.mkdtemp(prefix="showtools-readme-")
        cls.copy = os.path.join(cls.scratch, "showtools")
        cls.root = os.path.join(cls.scratch, "root")
        copy_sources(SOURCE_DIR, cls.copy)
        # The install goes below DESTDIR; the builds take two cores.
        cls.environment = dict(os.environ, DESTDIR=cls.root)
        cls.environment.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        cls.environment.pop("SOURCE_DIR")
        cls.listed = set()
        cls.failed = None
        for block in blocks(cls.readme, "sh"):
            for line in commands(block):
                if line.split("#")[0].strip() in NOT_RUN:
                    continue
                if not cls.run_command(line):
                    return

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    @classmethod
    def run_command(cls, line):
        """Runs one of the README's lines in the copy; notes the first that fails."""
        listing = line.startswith("ctest ") and " -R " not in line
        shell = line.split(" #")[0] + " -N" if listing else line
        done = subprocess.run(shell, shell=True, cwd=cls.copy, env=cls.environment,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        total = re.search(r"^Total Tests: (\d+)$", done.stdout, re.MULTILINE)
        if done.returncode != 0 or (listing and (not total or total[1] == "0")):
            cls.failed = f"{shell}\n(exit status {done.returncode})\n{done.stdout[-6000:]}"
            return False
        cls.listed |= set(re.findall(r"^ +Test +#\d+: (\S+)$", done.stdout, re.MULTILINE))
        return True

    def setUp(self):
        if self.failed:
            self.fail(f"a command of the README failed:\n{self.failed}")

    def test_the_commands_run_as_written(self):
        self.assertTrue(self.listed, "no ctest line of the README listed a test")

    def test_the_programs_print_what_the_readme_shows(self):
        """The console blocks, run with the installed programs first in PATH."""
        path = os.path.join(self.root, "usr", "local", "bin")
        environment = dict(os.environ, PATH=path + os.pathsep + os.environ["PATH"])
        with tempfile.TemporaryDirectory() as folder:
            for block in blocks(self.readme, "console"):
                for command, shown in sessions(block):
                    with self.subTest(command):
                        done = subprocess.run(command, shell=True, cwd=folder, env=environment,
                                              stdout=subprocess.PIPE, text=True)
                        self.assertEqual((done.returncode, done.stdout), (0, shown))

    def test_the_table_of_names_has_every_architecture(self):
        entries = subprocess.run(["cmake", "-D", "fields=debian", "-P", "cmake/architectures.cmake"],
                                 cwd=self.copy, stdout=subprocess.PIPE, text=True,
                                 check=True).stdout.split()[::2]
        named = [row.strip("`") for row in first_column(self.readme, "| `SHOWTOOLS_ARCH` |")]
        self.assertEqual(sorted(named), sorted(entries))

    def test_the_tests_it_names_are_there(self):
        named = quoted(first_column(self.readme, "| Test | What it runs |"))
        self.assertTrue(named)
        self.assertEqual(named - self.listed, set())

    def listing(self, build, arch=None):
        """The tests and the labels that ctest lists in the copy's build
        directory build, configured first for arch where it is given."""
        if arch:
            subprocess.run(["cmake", "-S", ".", "-B", build, f"-DSHOWTOOLS_ARCH={arch}", "-DSHOWTOOLS_TESTS=ON"],
                           cwd=self.copy, stdout=subprocess.DEVNULL, check=True)
        ctest = ["ctest", "--test-dir", os.path.join(self.copy, build)]
        tests = subprocess.run([*ctest, "-N"], stdout=subprocess.PIPE, text=True, check=True).stdout
        labels = subprocess.run([*ctest, "--print-labels"], stdout=subprocess.PIPE, text=True, check=True).stdout
        return (set(re.findall(r"^ +Test +#\d+: (\S+)$", tests, re.MULTILINE)),
                set(re.findall(r"^  (\S+)$", labels.split("All Labels:")[-1], re.MULTILINE)))

    def test_the_pages_name_tests_cpus_and_labels_that_the_builds_list(self):
        """The tests and labels of the tables of testing, in the README's
        builds (i386 and aarch64) or those of this machine's own
        architectures; and each <test>@<cpu> of every page, in the build
        of the architecture whose further CPU that is."""
        entries = self.entries()
        further = {cpu: arch for arch, entry in entries.items() for cpu in entry["cpus"][1:]}
        builds = {"build": None, "build-arm64": None}
        builds.update({f"build-pages-{arch}": arch for arch, entry in entries.items()
                       if entry["native"] == ["yes"] and arch != "i386"})
        tests, labels = set(), set()
        for build, arch in builds.items():
            listed = self.listing(build, arch)
            tests |= listed[0]
            labels |= listed[1]
        testing = read(os.path.join(self.copy, "docs", "testing.md"))
        self.assertEqual(quoted(first_column(testing, "| Test | Label |")) - tests, set())
        self.assertEqual((quoted(first_column(testing, "| Test | Label |", 1))
                          | quoted(first_column(testing, "| Label |"))) - labels, set())
        docs = os.path.join(self.copy, "docs")
        for page in ["README.md", *(os.path.join("docs", name) for name in sorted(os.listdir(docs)))]:
            if not page.endswith(".md"):
                continue
            for name, cpu in re.findall(r"`(\w+)@([\w.+-]+)`", read(os.path.join(self.copy, page))):
                with self.subTest(page=page, test=f"{name}@{cpu}"):
                    self.assertIn(cpu, further, "no architecture has this further CPU")
                    compiler = entries[further[cpu]]["cross"][0] + "g++"
                    if not shutil.which(compiler):
                        self.skipTest(f"{compiler} is missing, for the build of {further[cpu]}:"
                                      f" install {entries[further[cpu]]['cross_package'][0]}")
                    self.assertIn(f"{name}@{cpu}", self.listing(f"build-pages-{further[cpu]}", further[cpu])[0])

    def entries(self):
        done = subprocess.run(["cmake", "-D", "query=json", "-P", "cmake/architectures.cmake"],
                              cwd=self.copy, stdout=subprocess.PIPE, text=True, check=True)
        return json.loads(done.stdout)

    def test_the_pages_say_what_the_entries_hold(self):
        """The big-endian architectures with unit tests, and the runtime's
        files that an entry brings."""
        entries = self.entries()
        text = " ".join(read(os.path.join(self.copy, "docs", "architectures.md")).split())
        named = re.search(r"On the big-endian ([\w, ]+) they are what shows the file object's byte order", text)
        self.assertIsNotNone(named)
        big = {arch for arch, entry in entries.items() if entry["elf"][1] == "big" and not entry["unit_tests"]}
        self.assertEqual(set(re.split(r", | and ", named[1])), big)
        runtime = first_column(read(os.path.join(self.copy, "docs", "layout.md")), "| Folder |", 1)[0]
        for arch, entry in entries.items():
            for source in entry["start"] + entry["sources"]:
                with self.subTest(arch=arch, source=source):
                    self.assertIn(f"`{os.path.basename(source)}`", runtime)

    def test_every_page_is_one_link_away_and_every_link_leads_somewhere(self):
        docs = os.path.join(self.copy, "docs")
        pages = {"README.md": os.path.join(self.copy, "README.md")}
        pages.update({f"docs/{name}": os.path.join(docs, name)
                      for name in os.listdir(docs) if name.endswith(".md")})
        from_readme = {os.path.normpath(target) for target, _ in LINK.findall(self.readme)}
        self.assertEqual({page for page in pages if page != "README.md"} - from_readme, set())
        for page, path in pages.items():
            for target, fragment in LINK.findall(read(path)):
                with self.subTest(page=page, link=target + fragment):
                    if re.match(r"^\w+:", target):
                        continue
                    linked = os.path.normpath(os.path.join(os.path.dirname(path), target or
                                                           os.path.basename(path)))
                    self.assertTrue(os.path.exists(linked))
                    if fragment:
                        headings = re.findall(r"^#+ (.*)$", read(linked), re.MULTILINE)
                        self.assertIn(fragment, [anchor(h) for h in headings])


if __name__ == "__main__":
    unittest.main()
