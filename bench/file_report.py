"""The sections on showfile: its times against cat and its two floors on
each file, its peak memory, where its time goes on the largest file, and
the plot of time against file size."""

import os

from measure import run
from perf_profile import PERF_FREQUENCY, PERF_RUNS, PLACES
from report import human_size, human_time, table

# The programs of the profiles and the instruction counts, by their names
# in the measurements and on the page.
PROFILED = [("i386", "showfile i386"), ("x86-64", "showfile x86-64"),
            ("design i386", "design's floor i386"), ("cat", "cat")]


def plot(cases, before, path, scratch):
    data = os.path.join(scratch, "times.dat")
    tics = ", ".join(f'"{human_size(case["size"])}" {case["size"]}' for case in cases)
    with open(data, "w") as f:
        for case in cases:
            old = before["files"][case["label"]]
            times = [case["times"].median(name)
                     for name in ("i386", "x86-64", "cat", "design i386")]
            times += [old["showfile"], old["cat"]]
            f.write(" ".join([str(case["size"])] + [str(t * 1e3) for t in times]) + "\n")
    script = f"""
set terminal pngcairo size 800,500
set output '{path}'
set title 'showfile and cat: median wall time, output to a pipe'
set xlabel 'file size (bytes)'
set ylabel 'median time (ms)'
set logscale xy
set xtics ({tics})
set grid
set key top left
plot '{data}' using 1:2 with linespoints lw 2 title 'showfile i386', \\
     '{data}' using 1:3 with linespoints lw 2 title 'showfile x86-64', \\
     '{data}' using 1:4 with linespoints lw 2 title 'cat makefile', \\
     '{data}' using 1:5 with linespoints dashtype 3 lc rgb 'black' title "the design's floor, i386", \\
     '{data}' using 1:6 with linespoints dashtype 2 title 'showfile i386, before', \\
     '{data}' using 1:7 with linespoints dashtype 2 title 'cat makefile, before'
"""
    run(["gnuplot"], input=script.encode())


def case_name(case):
    return f"makefile ({case['size']} B)" if case["small"] else f"{case['label']} to a pipe"


def file_sections(cases, largest, before):
    times_rows, peak_rows = [], []
    for case in cases:
        times, old = case["times"], before["files"][case["label"]]
        name = case_name(case)
        rows = [(name, times, ("i386", "x86-64"), old)]
        if case["small"]:
            rows += [("a static program that only exits (the floor)", times,
                      ("floor i386", "floor x86-64"), before["files"]["floor"]),
                     (f"{name}, output to /dev/null", case["quiet"], ("i386", "x86-64"),
                      before["files"]["makefile, /dev/null"])]
        for what, timing, (i386, x86_64), then in rows:
            times_rows.append([what, human_time(timing.median(i386)),
                               human_time(timing.median(x86_64)),
                               human_time(timing.median("cat")),
                               f"{timing.ratio(i386, 'cat'):.2f}",
                               f"{timing.ratio(x86_64, 'cat'):.2f}",
                               human_time(then["showfile"]), human_time(then["cat"]),
                               f"{then['ratio']:.2f}"])
        peaks = case["peaks"]
        peak_rows.append([name, f"{peaks['i386']} KiB", f"{peaks['x86-64']} KiB",
                          f"{peaks['cat']} KiB", f"{old['peak showfile']} KiB",
                          f"{old['peak cat']} KiB"])
        if case["small"]:
            peak_rows.append(["the floor", f"{peaks['floor i386']} KiB",
                              f"{peaks['floor x86-64']} KiB", "",
                              f"{before['files']['floor']['peak showfile']} KiB", ""])
    return [
        "## showfile against cat",
        "showfile is timed in its i386 build (the default on x86) and its x86-64 "
        "build, beside cat and, on the small file, the floor of each: a static "
        "program of the same architecture that only exits. The before columns are "
        "the i386 build then.",
        table(["File", "showfile i386", "showfile x86-64", "cat", "i386 / cat",
               "x86-64 / cat", "Before: showfile", "Before: cat",
               "Before: showfile / cat"], times_rows),
        largest_summary(cases[-1], largest),
        "![Median time of showfile and cat against file size](benchmarks.png)",
        *design_sections(cases),
        "### Peak memory",
        table(["File", "showfile i386", "showfile x86-64", "cat", "Before: showfile",
               "Before: cat"], peak_rows),
    ]


def design_sections(cases):
    rows = []
    for case in cases:
        times, peaks = case["times"], case["peaks"]
        rows.append([case_name(case), human_time(times.median("design i386")),
                     human_time(times.median("design x86-64")),
                     f"{times.ratio('i386', 'design i386'):.2f}",
                     f"{times.ratio('x86-64', 'design x86-64'):.2f}",
                     f"{times.ratio('design i386', 'cat'):.2f}",
                     f"{peaks['design i386']} KiB"])
    return [
        "### showfile against the design's floor",
        "In the same runs, the design's floor of each architecture "
        "(bench/design_floor.cpp): it opens the makefile, learns its size, maps one "
        "anonymous private block of that size, reads the whole file into it, writes "
        "it, closes the file, gives the block back and exits, with showfile's calls "
        "and flags, but without the heading and its three newlines and without "
        "counting the bytes.",
        table(["File", "Floor i386", "Floor x86-64", "i386 / floor", "x86-64 / floor",
               "Floor i386 / cat", "Peak, floor i386"], rows),
    ]


def design_note(cases, largest):
    """Sentences for the largest file: how near showfile comes to the
    design's floor, where the rest of its time to cat's goes, and why the
    block stays as it is."""
    times = cases[-1]["times"]
    return (f"{largest['label']}: showfile i386 takes "
            f"{times.ratio('i386', 'design i386'):.2f} times the design's floor, and "
            f"the floor {times.ratio('design i386', 'cat'):.2f} times cat: the rest of "
            "the way to cat goes to the page faults of the fresh block, in which the "
            "kernel gets, zeroes and maps each 4 KiB page, and to munmap giving the "
            "pages back (by perf, below). The flags stay MAP_PRIVATE | MAP_ANONYMOUS: "
            "the file object is, by design, one fresh anonymous private block that "
            "holds the whole file, and fresh anonymous memory is zeroed page by page "
            "whatever fills it.")


def largest_summary(case, largest):
    """A sentence for the largest file: where showfile's time goes beyond cat's."""
    times, profile = case["times"], largest["profiles"]["i386"]

    def ms(name, field="median"):
        return f"{times.median(name, field) * 1e3:.0f} ms"

    text = (f"{case['label']}: showfile i386 takes {ms('i386')} and cat {ms('cat')}; of "
            f"that, system time {ms('i386', 'system')} against {ms('cat', 'system')}, user "
            f"time {ms('i386', 'user')} against {ms('cat', 'user')} (hyperfine's means).")
    if isinstance(profile, dict):
        faults = profile.get("fault zero", 0) + profile.get("fault rest", 0)
        text += (f" By perf, showfile's read spends {faults:.0f} ms of CPU in page faults "
                 f"that get and zero the fresh block's pages, which cat, reading into "
                 f"one 128 KiB buffer again and again, does not have; munmap "
                 f"{profile.get('munmap', 0):.0f} ms gives them back, and counting the "
                 f"bytes takes {profile.get('user', 0):.0f} ms. The breakdown is below.")
    return text


def largest_sections(largest, before):
    label = largest["label"]
    old = before["calls 256 MiB"]
    i386, x86_64 = largest["calls"]["i386"], largest["calls"]["x86-64"]
    call_rows = []
    for i, (call, seconds) in enumerate(i386):
        other = x86_64[i] if i < len(x86_64) else ("", None)
        then = old[i] if i < len(old) else ("", None)
        name = call if other[0] == call else f"{call} / {other[0]}"
        call_rows.append([name] + ["" if s is None else human_time(s)
                                   for s in (seconds, other[1], then[1])])
    sections = [
        f"## Where showfile's time goes: {label} to a pipe",
        "cat moves the file through one 128 KiB buffer, a read from the page cache "
        "and a write into the pipe each time. showfile reads the whole file into a "
        "fresh anonymous block of its size in one read: inside it, the kernel gets, "
        "zeroes and maps a page at each 4 KiB that the copy reaches; the block, too "
        "large to stay in the cache, is then read again to count its bytes and once "
        "more by the write, and munmap gives its pages back.",
        "### System calls, timed by strace -T",
        table(["System call (i386 / x86-64)", "i386", "x86-64", "Before: i386"], call_rows),
    ]
    profiles = largest["profiles"]
    reasons = {p for p in profiles.values() if isinstance(p, str)}
    sections.append("### CPU time by place, from perf")
    if reasons:
        sections.append(f"No profile: {'; '.join(sorted(reasons))}.")
    else:
        rows = [[PLACES[key]] + [f"{profiles[name].get(key, 0):.1f} ms" for name, _ in PROFILED]
                for key in PLACES]
        rows.append(["all the CPU time sampled"] +
                    [f"{sum(profiles[name].values()):.1f} ms" for name, _ in PROFILED])
        counter = ("counts instructions here, but the profile" if largest["counter"] else
                   "reports the instruction counter as not supported here, so the profile")
        sections += [
            f"`perf stat -e instructions true` {counter} "
            f"samples the CPU clock, a software event, at {PERF_FREQUENCY} Hz with "
            f"kernel call chains: the mean of {PERF_RUNS} runs of each, the output read "
            "through a pipe. A sample is placed by the system call in whose kernel "
            "functions it was taken, within read by whether it was in a page fault and, "
            "there, in zeroing the page. The sampling slows the runs, so the sums are "
            "above the times measured without it; time spent waiting, for the pipe's "
            "reader above all, takes no CPU and is not sampled.",
            table(["Place"] + [title for _, title in PROFILED], rows),
        ]
    counts = largest["instructions"]
    if all(counts.values()):
        rows = [["instructions in user space"] + [f"{counts[name]:,}" for name, _ in PROFILED],
                ["per byte of the file"] + [f"{counts[name] / largest['size']:.2f}"
                                            for name, _ in PROFILED]]
        sections += [
            "### Instructions in user space, counted by callgrind",
            "showfile counts the bytes a machine word at a time: 4 bytes in i386, 8 in "
            "x86-64; the design's floor counts none. cat's count includes loading its "
            "shared libraries.",
            table(["", *[title for _, title in PROFILED]], rows),
        ]
    return sections
