"""Running the real programs as processes, for the end-to-end tests."""

import os
import shutil
import subprocess
import tempfile

NOBODY = 65534


def program(variable):
    """The path of a built program, which CTest passes in the environment."""
    path = os.environ.get(variable)
    if not path:
        raise RuntimeError(f"set {variable} to the program to test")
    return path


class Scratch:
    """A temporary working directory that an unprivileged user may enter."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="showtools-")
        os.chmod(self.path, 0o755)
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)

    def write(self, name, data, mode=0o644):
        path = os.path.join(self.path, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        return path

    def copy_in(self, program_path):
        """A copy of the program that any user can run."""
        path = os.path.join(self.path, os.path.basename(program_path))
        shutil.copy(program_path, path)
        os.chmod(path, 0o755)
        return path


def run(argv, cwd, unprivileged=False, timeout=60):
    """Runs argv and gives back (exit status, standard output bytes)."""
    extra = {}
    if unprivileged and os.geteuid() == 0:
        extra = dict(user=NOBODY, group=NOBODY, extra_groups=[])
    done = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, timeout=timeout, **extra)
    return done.returncode, done.stdout
