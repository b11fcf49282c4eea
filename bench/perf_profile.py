"""Where the CPU time of a run goes, from perf's samples of the CPU clock
with kernel call chains: by place for showfile, by system call for
showip."""

import collections
import os
import re
import subprocess

from measure import drain, run

# How often perf samples the CPU clock, and how many runs of each program
# its profile averages.
PERF_FREQUENCY = 20000
PERF_RUNS = 3


# Where a perf sample was taken, in the order of the table.
PLACES = {
    "user": "user space: the program's own code (showfile's: counting the bytes)",
    "fault zero": "read: page faults on the fresh block, zeroing each 4 KiB page",
    "fault rest": "read: page faults on the fresh block, getting, charging and mapping each page",
    "read": "read: copying the file out of the page cache",
    "write": "write: copying into the pipe",
    "munmap": "munmap: giving the block's pages back",
    "other fault": "page faults outside read (the program's own pages, cat's libraries)",
    "start and end": "execve and exit: making and ending the process",
    "other": "the other system calls and interrupts",
}


def place(frames):
    """The key of PLACES for a sample's call chain, innermost first, of
    (symbol, object) pairs."""
    if not frames or frames[0][1] != "[kernel.kallsyms]":
        return "user"
    symbols = [symbol for symbol, _ in frames]

    def within(*names):
        return any(name in symbol for symbol in symbols for name in names)

    fault = within("exc_page_fault")
    if within("execve", "do_exit", "do_group_exit"):
        return "start and end"
    if within("ksys_read"):
        if not fault:
            return "read"
        return "fault zero" if "clear_page" in symbols[0] else "fault rest"
    if within("ksys_write"):
        return "write"
    if within("munmap"):
        return "munmap"
    return "other fault" if fault else "other"


def perf_counts_instructions():
    """Whether perf can read the processor's instruction counter here."""
    try:
        counted = run(["perf", "stat", "-x,", "-e", "instructions", "true"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    except (OSError, subprocess.CalledProcessError):
        return False
    return "instructions" in counted and "not supported" not in counted \
        and "not counted" not in counted


def perf_samples(argv, cwd, scratch):
    """(command name, nanoseconds, call chain) of each of perf's samples of
    the CPU clock in a run of argv, its output read through a pipe. A call
    chain lists (function, object) pairs, innermost first."""
    data = os.path.join(scratch, "perf.data")
    drain(["perf", "record", "-q", "-g", "-F", str(PERF_FREQUENCY), "-e", "cpu-clock",
           "-o", data, "--", *argv], cwd, stderr=subprocess.DEVNULL)
    script = run(["perf", "script", "-i", data, "-F", "comm,period,ip,sym,dso"],
                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    for sample in script.split("\n\n"):
        lines = sample.strip("\n").splitlines()
        if lines:
            frames = [found.groups() for line in lines[1:]
                      if (found := re.match(r"\s*[0-9a-f]+ (.*) \((.*)\)$", line))]
            yield lines[0].split()[0], int(lines[0].split()[-1]), frames


def profile(samples, where, runs):
    """Milliseconds of CPU time per run at each place that where(call chain)
    names; or the reason why perf cannot tell, as text."""
    totals = collections.Counter()
    try:
        for _, nanoseconds, frames in samples:
            totals[where(frames)] += nanoseconds
    except (OSError, subprocess.CalledProcessError) as error:
        return f"perf record failed here ({error})"
    if not set(totals) - {"user"}:
        return "perf samples no kernel code here"
    return {key: nanoseconds / runs / 1e6 for key, nanoseconds in totals.items()}


def file_profile(argv, cwd, scratch):
    """CPU time in each place of PLACES in a run of argv, the mean of PERF_RUNS."""
    samples = (sample for _ in range(PERF_RUNS) for sample in perf_samples(argv, cwd, scratch))
    return profile(samples, place, PERF_RUNS)


def system_call(frames):
    """The system call that a sample was taken in, from its call chain."""
    if not frames or frames[0][1] != "[kernel.kallsyms]":
        return "user"
    for symbol, _ in reversed(frames):
        if found := re.match(r"__(?:ia32|x64)_(?:compat_)?sys_(\w+)", symbol):
            return found.group(1).removesuffix("_time32")
        if "exc_page_fault" in symbol:
            return "page faults"
    return "entry"


def call_profile(program, cwd, scratch, runs):
    """CPU time by system call in a run of program, the mean of runs, all
    started by one shell under perf; samples of the shell are left out."""
    loop = 'i=0; while [ $i -lt "$1" ]; do "$0" >/dev/null || exit 1; i=$((i+1)); done'
    samples = perf_samples(["sh", "-c", loop, program, str(runs)], cwd, scratch)
    name = os.path.basename(program)[:15]  # as the kernel keeps it
    return profile((sample for sample in samples if sample[0] == name), system_call, runs)
