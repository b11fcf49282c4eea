"""The page that bench/run writes: its targets, the sizes, the system
calls, the helpers that lay out its tables, and the page itself.
showfile's sections are in file_report.py, showip's in ip_report.py."""

import os
import platform
import textwrap

from measure import MIB, Timing

# The largest ratios of showfile's time that each case aims for: on the
# project's makefile to cat's and to the floor's, a program that only
# exits; on the largest file to the design's floor, a program that makes
# showfile's calls without its heading and its count of the bytes. showip's
# to its design's floor, a program that makes its calls and reads the
# answers where the servers put them, and to dig's.
SHOWFILE_CAT_TARGET = 0.40
SHOWFILE_FLOOR_TARGET = 1.3
SHOWFILE_DESIGN_TARGET = 1.15
SHOWIP_DESIGN_TARGET = 1.10
SHOWIP_DIG_TARGET = 1 / 10
SHOWFILE_CALLS = 12

def human_time(seconds):
    return f"{seconds * 1e3:.3f} ms" if seconds < 0.1 else f"{seconds * 1e3:.0f} ms"


def human_size(size):
    return f"{size} B" if size < MIB else f"{size // MIB} MiB"


def at_most(what, value, target, digits=2):
    return [what, f"{value:.{digits}f}", f"≤ {target:.{digits}f}",
            "yes" if value <= target else "no"]


def table(heading, rows):
    lines = ["| " + " | ".join(heading) + " |", "|" + "---|" * len(heading)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def machine():
    model = "unknown processor"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{model}, {os.cpu_count()} cores, Linux {platform.release()}"


def targets_section(cases, calls, dns, design_note, showip_note):
    small = next(case for case in cases if case["small"])
    large = cases[-1]
    big = f"{large['label']} to a pipe"
    rows = []
    for arch in ("i386", "x86-64"):
        rows += [
            at_most(f"makefile: showfile {arch} / the floor {arch}",
                    small["times"].ratio(arch, f"floor {arch}"), SHOWFILE_FLOOR_TARGET),
            at_most(f"makefile: showfile {arch} / cat", small["times"].ratio(arch, "cat"),
                    SHOWFILE_CAT_TARGET),
            at_most(f"{big}: showfile {arch} / the design's floor {arch}",
                    large["times"].ratio(arch, f"design {arch}"), SHOWFILE_DESIGN_TARGET),
            [f"{big}: showfile {arch} / cat", f"{large['times'].ratio(arch, 'cat'):.2f}",
             "none: the reference", ""],
        ]
    for what, count, _ in calls[:2]:
        rows.append([f"system calls of {what}", count, f"= {SHOWFILE_CALLS} (unchanged)",
                     "yes" if count == SHOWFILE_CALLS else "no"])
    times = dns["times"]
    for arch, showip in (("i386", "showip"), ("x86-64", "showip x86-64")):
        design, floor = showip.replace("showip", "design"), showip.replace("showip", "floor")
        rows += [at_most(f"showip {arch} / its design's floor {arch}",
                         times.ratio(showip, design), SHOWIP_DESIGN_TARGET),
                 [f"showip {arch} / the floor {arch}", f"{times.ratio(showip, floor):.2f}",
                  "none: the cost of starting a process", ""]]
    rows.append(at_most("showip i386 / dig", times.ratio("showip", "dig"), SHOWIP_DIG_TARGET))
    return ["## Targets",
            "Each measured side by side with what it is compared with, in the runs "
            "below; the sizes' targets are in their table. The floor is a static "
            "program that only exits; the design's floor reads the file whole into "
            "one fresh anonymous block and writes it, with showfile's own calls and "
            "flags but without the heading and without counting the bytes. cat stands "
            "beside them as the tool people know; on a large file it is no target, "
            "since it moves the file through one small buffer that it uses again and "
            "again, which the file object, by design, cannot. showip's design's floor "
            "makes showip's own calls, reading the answers where this benchmark's "
            "servers put them; dig stands beside it as the reference.",
            table(["Comparison", "Measured", "Target", "Met"], rows),
            design_note, showip_note]


def compiler_name(version_line):
    """gcc and its version from the first line of g++ --version, as
    "g++ (Debian 14.2.0-19) 14.2.0" gives "gcc 14.2.0"."""
    return "gcc " + version_line.split()[-1]


def size_sections(sizes, by_architecture, architectures):
    """sizes: (program, bytes, bytes before) of the i386 build and the tools;
    by_architecture: (g++'s version line, SHOWTOOLS_ARCH, showfile's bytes,
    showip's bytes) for each compiler and architecture; architectures: the
    entries of the architectures, whose sizes are the largest stripped
    sizes of showfile and showip that each aims for."""
    rows = []
    compilers = []
    for compiler, arch, *built in sorted(by_architecture, key=lambda row: row[1]):
        entry = architectures.get(arch)
        name = f"{' '.join(entry['name'])} ({entry['debian'][0]})" if entry else arch
        targets = [int(size) for size in entry["sizes"]] if entry else [None, None]
        row = [name, compiler_name(compiler)]
        for size, target in zip(built, targets):
            if target is None:
                row += [size, "", ""]
            else:
                row += [size, f"≤ {target}", "yes" if size <= target else "no"]
        rows.append(row)
        if compiler not in compilers:
            compilers.append(compiler)
    if len(compilers) > 1:
        by_compiler = ("Each is built by this machine's g++ and, in a Debian system of each "
                       "release (`bench/release_sizes`), by those of Debian 13 and unstable: " +
                       ", ".join(compilers) + ".")
    else:
        by_compiler = ("Each is built by this machine's g++ alone (" + ", ".join(compilers) +
                       "): the other releases' compilers need root and mmdebstrap.")
    return [
        "## Size of the program file, stripped",
        table(["Program (i386)", "Bytes", "Before"], sizes),
        "cat and dig also load shared libraries, which these sizes leave out. "
        "showip has grown by the TCP exchange that follows a truncated reply.",
        "## Sizes by architecture",
        "The release build of each architecture that the project builds, as "
        "`cmake --install` leaves it (stripped down to its segments), beside the "
        "largest size that the architecture's entry allows. " + by_compiler,
        table(["Architecture", "Compiler", "showfile", "Target", "Within", "showip", "Target",
               "Within"], rows),
    ]


def calls_section(rows):
    return ["## System calls in one run", table(["Run", "System calls", "Before"], rows)]


def page(quick, sections, before):
    """The whole page, its paragraphs wrapped to short lines."""
    runs_note = " (quick: a tenth of the runs)" if quick else ""
    sections = [
        "# Benchmarks",
        f"Written by `bench/run` on {machine()}{runs_note}.",
        "Wall times are medians measured by hyperfine, the output read through a "
        "pipe. The programs compared are timed side by side in one hyperfine run, "
        f"{Timing.ROUNDS} times in turned order: a time is the median of the runs' "
        "medians, a ratio the median of their ratios. Peak memory is the program's "
        "VmHWM as it exits. System calls are counted by strace after the execve that "
        "starts the program, in every thread it starts. showip is built for loopback "
        "and asks dnsmasq and a small echo responder inside a network namespace of "
        "its own.",
        f"Before: {before['what']}.",
        *sections,
    ]
    return "\n\n".join(section if section[0] in "#|!" else
                       textwrap.fill(section, 78, break_long_words=False,
                                     break_on_hyphens=False)
                       for section in sections) + "\n"
