"""The system calls of each program in order, with their arguments and
the time each takes under strace -T, beside those of its design's floor
(bench/design_floor.cpp and bench/showip_floor.cpp): each program run
twice, once for the calls as strace decodes and times them, and once with
every argument as the raw number it is, which is what the picture's facts
are made of."""

import os
import re
import subprocess
import tempfile

import matplotlib.pyplot as plt

from file_object import MAKEFILE
from programs import read_call
from servers import OUTPUT, servers

O_CREAT = 0o100
# What the 32-bit kernel takes for an address: a pointer into the
# program's data, its stack or the block of an mmap. Smaller numbers are
# counts, flags and descriptors; the last 4095 are -errno and -1.
LOWEST_ADDRESS, LOWEST_ERROR = 0x01000000, 0xFFFFF000


def strace(argv, cwd, *options):
    """strace's lines for a run of argv, after its execve."""
    with tempfile.NamedTemporaryFile("r") as trace:
        done = subprocess.run(["strace", "-qq", "-o", trace.name, *options, *argv], cwd=cwd,
                              stdout=subprocess.PIPE, timeout=60)
        lines = trace.read().splitlines()
    if not lines or "execve(" not in lines[0]:
        raise RuntimeError(f"no execve at the start of the trace of {argv[0]}: {lines[:1]}")
    return done.stdout, lines[1:]


def raw_number(text, block):
    """A raw value as the facts write it: a count, flag or descriptor as
    it is, -errno and -1 as such, an address as its place in block (the
    start and length of the mmap's block) or as an address."""
    value = int(text, 0)
    if LOWEST_ERROR <= value:
        return str(value - (1 << 32))
    if value < LOWEST_ADDRESS:
        return str(value)
    if block and block[0] <= value < block[0] + block[1]:
        return f"block+{value - block[0]}"
    return "address"


def raw_calls(argv, cwd):
    """(name, arguments, result) of each call, every number raw. open's
    mode, which the kernel reads only with O_CREAT, is left out."""
    printed, lines = strace(argv, cwd, "-e", "raw=all")
    calls, block = [], None
    for line in lines:
        call = read_call(line)
        if not call:
            raise RuntimeError(f"strace wrote what is not a call: {line}")
        name, arguments, result = call.name, call.arguments.split(", "), call.result
        if name in ("open", "openat") and not int(arguments[-2], 0) & O_CREAT:
            arguments = arguments[:-1]
        shown = [raw_number(a, block) for a in arguments]
        if name.startswith("mmap") and re.match(r"^0x[0-9a-f]+$", result):
            block = (int(result, 16), int(arguments[1], 0))
            result = "block"
        elif re.match(r"^(0x[0-9a-f]+|\d+)$", result):
            result = raw_number(result, block)
        calls.append([name, shown, result])
    return printed, calls


def timed_calls(argv, cwd):
    """(seconds since the first call began, seconds it took, what strace
    shows of it) for each call."""
    printed, lines = strace(argv, cwd, "-ttt", "-T", "-s", "10")
    calls, first = [], None
    for line in lines:
        found = re.match(r"^(\d+\.\d+) (.*?)(?: <([\d.]+)>)?$", line)
        start = float(found[1])
        first = start if first is None else first
        calls.append((start - first, float(found[3] or 0), shorter(found[2])))
    return printed, calls


def shorter(call):
    """strace's text of a call, with a socket address as address:port and
    what ppoll gives back beside its count left out."""
    call = re.sub(r'\{sa_family=AF_INET, sin_port=htons\((\d+)\), sin_addr=inet_addr\("([\d.]+)"\)\}',
                  r"{\2:\1}", call)
    call = re.sub(r"= (\d+) \(\[.*\)$", r"= \1", call)
    return call


PROGRAMS = [("showfile", "design_floor"), ("showip", "showip_floor")]
TITLES = {"showfile": "showfile", "design_floor": "showfile's design's floor",
          "showip": "showip", "showip_floor": "showip's design's floor"}


def record(programs):
    """Both runs of each program: showfile and its floor in a folder with a
    small makefile, showip and its floor against the scripted servers."""
    runs = {}
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "makefile"), "wb") as f:
            f.write(MAKEFILE)
        for name in ("showfile", "design_floor"):
            runs[name] = both_runs(programs[name], folder)
    with servers():
        for name in ("showip", "showip_floor"):
            runs[name] = both_runs(programs[name], "/")
            if runs[name]["printed"] != OUTPUT:
                raise RuntimeError(f"{name} printed {runs[name]['printed']!r}, not {OUTPUT!r}")
    return runs


def both_runs(program, cwd):
    printed, raw = raw_calls([program], cwd)
    again, timed = timed_calls([program], cwd)
    names = [call[0] for call in raw]
    if printed != again or [re.match(r"\w+", text)[0] for _, _, text in timed] != names:
        raise RuntimeError(f"{program} made other calls or printed otherwise in its second run")
    return {"printed": printed, "raw": raw, "timed": timed}


def facts(runs):
    """Each program's calls in order, with their raw arguments and results."""
    return {name: [f"{call}({', '.join(arguments)}) = {result}"
                   for call, arguments, result in run["raw"]]
            for name, run in runs.items()}


def draw(runs, path, metadata):
    heights = [max(len(runs[a]["timed"]), len(runs[b]["timed"])) for a, b in PROGRAMS]
    figure, grid = plt.subplots(2, 2, figsize=(20, 0.17 * sum(heights) + 2.2),
                                gridspec_kw={"height_ratios": heights}, layout="constrained")
    figure.suptitle("The system calls of each program in order, beside its design's floor: "
                    "when each began and how long it took under strace -T (i386)",
                    x=0.01, ha="left", fontsize=11)
    for row, pair in enumerate(PROGRAMS):
        longest = max(start + took for name in pair for start, took, _ in runs[name]["timed"])
        for column, name in enumerate(pair):
            axes = grid[row][column]
            calls = runs[name]["timed"]
            rows = range(len(calls))
            axes.barh(rows, [took * 1e6 for _, took, _ in calls],
                      left=[start * 1e6 for start, _, _ in calls], height=0.6, color="#3182bd")
            axes.set_yticks(list(rows), [text for _, _, text in calls], family="monospace",
                            fontsize=6.5)
            axes.set_ylim(heights[row] - 0.5, -0.5)
            axes.set_xlim(0, longest * 1e6 * 1.02)
            axes.set_xlabel("microseconds since the first call began", fontsize=8)
            axes.tick_params(axis="x", labelsize=7)
            axes.grid(axis="x", color="#eeeeee")
            axes.set_axisbelow(True)
            spent = sum(took for _, took, _ in calls) * 1e6
            axes.set_title(f"{TITLES[name]}: {len(calls)} calls, {spent:.0f} µs inside them",
                           loc="left", fontsize=9)
    figure.savefig(path, metadata=metadata)
    plt.close(figure)
