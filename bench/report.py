"""The page that bench/run writes: its targets, the sizes, the system
calls and showip's times, the helpers that lay out its tables, and the
page itself. showfile's sections are in file_report.py."""

import os
import platform
import textwrap

from measure import MIB, Timing
from perf_profile import PERF_FREQUENCY

# The largest ratios of showfile's time that each case aims for: on the
# project's makefile to cat's and to the floor's, a program that only
# exits; on the largest file to the design's floor, a program that makes
# showfile's calls without its heading and its count of the bytes.
SHOWFILE_CAT_TARGET = 0.40
SHOWFILE_FLOOR_TARGET = 1.3
SHOWFILE_DESIGN_TARGET = 1.15
SHOWIP_FLOOR_TARGET = 2.0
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


def targets_section(cases, calls, dns, design_note):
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
    rows += [at_most("showip i386 / the floor i386", times.ratio("showip", "floor"),
                     SHOWIP_FLOOR_TARGET),
             at_most("showip x86-64 / the floor x86-64",
                     times.ratio("showip x86-64", "floor x86-64"), SHOWIP_FLOOR_TARGET),
             at_most("showip i386 / dig", times.ratio("showip", "dig"), SHOWIP_DIG_TARGET)]
    return ["## Targets",
            "Each measured side by side with what it is compared with, in the runs "
            "below; the sizes' targets are in their table. The floor is a static "
            "program that only exits; the design's floor reads the file whole into "
            "one fresh anonymous block and writes it, with showfile's own calls and "
            "flags but without the heading and without counting the bytes. cat stands "
            "beside them as the tool people know; on a large file it is no target, "
            "since it moves the file through one small buffer that it uses again and "
            "again, which the file object, by design, cannot.",
            table(["Comparison", "Measured", "Target", "Met"], rows),
            design_note]


def size_sections(sizes, by_architecture, architectures):
    """sizes: (program, bytes, bytes before) of the i386 build and the tools;
    by_architecture: (SHOWTOOLS_ARCH, showfile's bytes, showip's bytes);
    architectures: the entries of the architectures, whose sizes are the
    largest stripped sizes of showfile and showip that each aims for."""
    rows = []
    for arch, *built in by_architecture:
        entry = architectures.get(arch)
        name = f"{' '.join(entry['name'])} ({entry['debian'][0]})" if entry else arch
        targets = [int(size) for size in entry["sizes"]] if entry else [None, None]
        row = [name]
        for size, target in zip(built, targets):
            if target is None:
                row += [size, "", ""]
            else:
                row += [size, f"≤ {target}", "yes" if size <= target else "no"]
        rows.append(row)
    return [
        "## Size of the program file, stripped",
        table(["Program (i386)", "Bytes", "Before"], sizes),
        "cat and dig also load shared libraries, which these sizes leave out. "
        "showip has grown by the TCP exchange that follows a truncated reply.",
        "## Sizes by architecture",
        "The release build of each architecture that the project builds, as "
        "`cmake --install` leaves it (stripped).",
        table(["Architecture", "showfile", "Target", "Met", "showip", "Target", "Met"], rows),
    ]


def calls_section(rows):
    return ["## System calls in one run", table(["Run", "System calls", "Before"], rows)]


def showip_section(dns, before):
    times, peaks, cpu, old = dns["times"], dns["peaks"], dns["cpu"], before["showip"]
    described = [("showip", "showip i386 (3 questions)"),
                 ("showip x86-64", "showip x86-64"),
                 ("floor", "a static i386 program that only exits (the floor)"),
                 ("floor x86-64", "the floor, x86-64"),
                 ("dig", "dig +short, the same 3 questions, one run"),
                 ("getent", "getent ahostsv4, the 2 address questions")]
    rows = []
    for name, what in described:
        rows.append([what, human_time(times.median(name)),
                     "" if name == "showip" else f"{times.ratio('showip', name):.3f}",
                     "" if cpu[name] is None else f"{cpu[name] * 1e3:.2f} ms",
                     f"{peaks[name]} KiB",
                     human_time(old[name]) if name in old else "",
                     f"{old['peak ' + name]} KiB" if name in old else ""])
    sections = [
        "## showip against the floor, dig and getent",
        "The resolver is dnsmasq, which holds the two names' addresses; the echo "
        "service is bench/echo_responder.cpp, a blocking receive and a send for each "
        "query. Before, the echo service was the Python test server, whose latency "
        f"made most of showip's time. The CPU time is the mean of {dns['runs']} runs "
        "by perf stat's task-clock, in user space and in the kernel on the program's "
        "behalf (for showip, its sockets and its sends through loopback); the rest of "
        "a run's wall time goes to making the process, and to waiting for the answers.",
        table(["Run", "Median", "showip i386 / this", "CPU time", "Peak memory",
               "Before: median", "Before: peak"], rows),
    ]
    profiles = dns["profiles"]
    reasons = {p for p in profiles.values() if isinstance(p, str)}
    if reasons:
        return sections + [f"No profile of showip: {'; '.join(sorted(reasons))}."]
    i386, x86_64 = profiles["showip"], profiles["showip x86-64"]
    named = {"entry": "entering and leaving the kernel, and interrupts",
             "user": "user space", "page faults": "page faults"}
    rows = [[named.get(key, key), f"{i386.get(key, 0) * 1e3:.1f} µs",
             f"{x86_64.get(key, 0) * 1e3:.1f} µs"]
            for key in sorted(set(i386) | set(x86_64), key=lambda k: -i386.get(k, 0))]
    rows.append(["all the CPU time sampled", f"{sum(i386.values()) * 1e3:.1f} µs",
                 f"{sum(x86_64.values()) * 1e3:.1f} µs"])
    return sections + [
        "### showip's CPU time by system call, from perf",
        f"perf samples the CPU clock at {PERF_FREQUENCY} Hz with call chains over "
        f"{dns['runs']} runs of each build; a sample counts for the system call in "
        "whose kernel function it was taken. The sampling slows the runs, so the "
        "sums are above the task-clock times.",
        table(["Where", "showip i386", "showip x86-64"], rows),
    ]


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
