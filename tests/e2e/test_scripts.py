"""The set-up commands as another user than root, each in a copy of the
sources that the user owns: scripts/run builds and shows the makefile,
scripts/fuzz fuzzes with the packages named for this release's
compilers, and scripts/test stops at once, since it needs root; and as
root, scripts/test stops at once where a run would not fit."""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from debian_build import copy_sources
from programs import NOBODY

SOURCE_DIR = os.environ["SOURCE_DIR"]
TARGETS = ("accept_fuzz", "file_fuzz", "query_fuzz", "reply_fuzz")

# How /dev/shm may be on a system, each arranged in a mount namespace of
# its own before the command runs: a chroot's /dev bound without its
# sub-mounts has none that another user may write. Every mount is made
# below /dev, private to the namespace first (in a chroot, / may be no
# mount whose propagation unshare could change).
SHM = {
    "as it is": "",
    # A /dev of its own, with the devices that the fuzzers and the build use.
    "missing": """mount -t tmpfs -o mode=755 tmpfs /dev/shm
                  mkdir /dev/shm/dev
                  for name in null zero full random urandom tty; do
                      touch "/dev/shm/dev/$name" && mount --bind "/dev/$name" "/dev/shm/dev/$name"
                  done
                  ln -s /proc/self/fd /dev/shm/dev/fd
                  mount --rbind /dev/shm/dev /dev""",
    "read-only": "mount -t tmpfs -o ro tmpfs /dev/shm",
    "root's own": "mount -t tmpfs -o mode=755 tmpfs /dev/shm",
}


class AnotherUser(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.tree = os.path.join(self.folder, "showtools")
        copy_sources(SOURCE_DIR, self.tree)
        for folder, _, names in os.walk(self.folder):
            for path in [folder, *(os.path.join(folder, name) for name in names)]:
                os.lchown(path, NOBODY, NOBODY)

    def run_as_nobody(self, *command, timeout=None, shm="", environment=(), user=True):
        """The command's run (as root where user is false), in a session of
        its own that is ended whole after timeout seconds, which fails the
        test; with shm, in a mount namespace where that shell command
        arranged /dev/shm first."""
        argv = ["env", f"HOME={self.folder}", *environment, *command]
        if user:
            argv = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *argv]
        if shm:
            argv = ["unshare", "--mount", "--propagation", "unchanged",
                    "sh", "-ec", f'mount --make-rprivate /dev\n{shm}\nexec "$@"', "shm", *argv]
        with subprocess.Popen(argv, cwd=self.tree,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, start_new_session=True) as run:
            try:
                stdout, stderr = run.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.killpg(run.pid, signal.SIGKILL)
                run.communicate()
                self.fail(f"{' '.join(command)} was still running after {timeout} s")
        return subprocess.CompletedProcess(command, run.returncode, stdout, stderr)

    def test_scripts_run_builds_and_shows_the_makefile(self):
        done = self.run_as_nobody("scripts/run")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(os.path.join(self.tree, "makefile")) as f:
            self.assertTrue(done.stdout.endswith(f"File object makefile\n\n{f.read()}\n"))

    def test_scripts_fuzz_takes_the_packages_of_this_release_whatever_dev_shm_is(self):
        for shm, arrange in SHM.items():
            with self.subTest(shm=shm):
                done = self.run_as_nobody("scripts/fuzz", "1", "1", shm=arrange)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                for target in TARGETS:
                    self.assertRegex(done.stdout, f"(?m)^{target}: [0-9]+ inputs$")
        # Where TMPDIR says, and nowhere else, and the target says why not.
        done = self.run_as_nobody("build-fuzz/file_fuzz", "-runs=1", environment=["TMPDIR=/"])
        self.assertEqual((done.returncode, done.stderr.splitlines()[-1:]),
                         (1, ["file_fuzz: cannot make a folder in /: Permission denied"]))

    def test_scripts_test_stops_at_once_saying_that_it_needs_root(self):
        done = self.run_as_nobody("scripts/test", timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertIn("needs root", done.stderr)
        self.assertEqual([name for name in os.listdir(self.tree) if name.startswith("build")], [])

    def test_scripts_test_as_root_stops_at_once_where_a_run_would_not_fit(self):
        # The other need as it is by default, whatever the run around this one set.
        for what, other in (("MEMORY", "DISK"), ("DISK", "MEMORY")):
            with self.subTest(what):
                done = self.run_as_nobody("scripts/test", timeout=60, user=False, environment=[
                    f"--unset=SHOWTOOLS_NEED_{other}", f"SHOWTOOLS_NEED_{what}={1 << 40}"])
                self.assertEqual((done.returncode, done.stdout), (1, ""))
                self.assertRegex(done.stderr, r"a run needs \d+ MiB of memory and \d+ MiB of disk here; "
                                 r"this machine has \d+ MiB available and \d+ MiB free for it")
                self.assertEqual([name for name in os.listdir(self.tree) if name.startswith("build")], [])


if __name__ == "__main__":
    unittest.main()
