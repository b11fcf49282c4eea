"""The sections on showip: its times against its design's floor, the floor
that only exits, dig and getent, and where the time of showip and of its
design's floor goes, call by call."""

from measure import Timing
from perf_profile import PERF_FREQUENCY
from report import human_time, table

# The programs followed into their system calls, by their names in the
# measurements and on the page.
TRACED = [("showip", "showip i386"), ("design", "design's floor i386"),
          ("showip x86-64", "showip x86-64"), ("design x86-64", "design's floor x86-64")]

DESIGN = ("showip's design's floor (bench/showip_floor.cpp) makes showip's own "
          "calls with its flags in its order: for each of the three exchanges the ID "
          "read from /dev/random, socket, connect, send, wait, receive and close, then "
          "its four writes and its exit. Its queries are built before it runs, all but "
          "their IDs, and it takes the two lines from where these servers put the "
          "answers (the address in the last four bytes of dnsmasq's reply, the echo "
          "text at the end of the echo responder's), with no check of the replies.")


# The places of the profile by system call that are no system call.
PROFILE_NAMES = {"entry": "entering and leaving the kernel, and interrupts",
                 "user": "user space", "page faults": "page faults"}


def microseconds(seconds):
    return f"{seconds * 1e6:.0f} µs"


def showip_note(dns):
    """Sentences for the targets: how near each build of showip comes to its
    design's floor, and where the difference goes."""
    times, cpu, faults = dns["times"], dns["cpu"], dns["faults"]
    counts, profiles = dns["instructions"], dns["profiles"]
    parts = []
    for arch, showip, design in (("i386", "showip", "design"),
                                 ("x86-64", "showip x86-64", "design x86-64")):
        text = (f"{arch} {times.ratio(showip, design):.2f} times ("
                f"{human_time(times.median(showip))} against "
                f"{human_time(times.median(design))}")
        if cpu[showip] is not None and cpu[design] is not None:
            difference = cpu[showip] - cpu[design]
            text += (f"; CPU time {abs(difference) * 1e6:.0f} µs "
                     f"{'more' if difference >= 0 else 'less'}")
        if faults[showip] is not None and faults[design] is not None:
            text += f"; {faults[showip]:.1f} page faults against {faults[design]:.1f}"
        if counts[showip] and counts[design]:
            text += (f"; {counts[showip]:,} instructions in user space against "
                     f"{counts[design]:,}")
        if isinstance(profiles[showip], dict) and isinstance(profiles[design], dict):
            ahead = sorted(((profiles[showip].get(key, 0) - profiles[design].get(key, 0), key)
                            for key in profiles[showip]), reverse=True)[:2]
            named = [f"{PROFILE_NAMES.get(key, key)} (+{difference * 1e3:.0f} µs)"
                     for difference, key in ahead if difference > 0]
            if named:
                text += f"; by perf, most above the floor's in {' and '.join(named)}"
        parts.append(text + ")")
    calls = {dns["calls"][name] for name in ("showip", "showip x86-64", "design",
                                             "design x86-64")}
    same = (f"Both make the same {calls.pop()} system calls" if len(calls) == 1 else
            "They make different numbers of system calls (above)")
    return (f"showip against its design's floor: {parts[0]}, {parts[1]}. {same} "
            "and wait for the same servers; what showip does beyond the floor is "
            "checking each reply (its sender, ID and question), walking its records to "
            "the answer and copying it, in buffers that span more pages, each one a "
            "page fault when it is first touched. The floor that only exits is no "
            "target for showip: it is the cost of starting a process, which both pay. "
            "The calls one by one and the CPU time by call are below.")


def times_section(dns, before):
    times, peaks, cpu, old = dns["times"], dns["peaks"], dns["cpu"], before["showip"]
    described = [("showip", "showip i386 (3 questions)"),
                 ("showip x86-64", "showip x86-64"),
                 ("design", "showip's design's floor, i386"),
                 ("design x86-64", "showip's design's floor, x86-64"),
                 ("floor", "a static i386 program that only exits (the floor)"),
                 ("floor x86-64", "the floor, x86-64"),
                 ("dig", "dig +short, the same 3 questions, one run"),
                 ("getent", "getent ahostsv4, the 2 address questions")]
    rows = []
    for name, what in described:
        rows.append([what, human_time(times.median(name)),
                     "" if name == "showip" else f"{times.ratio('showip', name):.3f}",
                     "" if name == "showip x86-64" else
                     f"{times.ratio('showip x86-64', name):.3f}",
                     "" if cpu[name] is None else f"{cpu[name] * 1e3:.2f} ms",
                     f"{peaks[name]} KiB",
                     human_time(old[name]) if name in old else "",
                     f"{old['peak ' + name]} KiB" if name in old else ""])
    return [
        "## showip against its design's floor, dig and getent",
        "The resolver is dnsmasq, which holds the two names' addresses; the echo "
        "service is bench/echo_responder.cpp, a blocking receive and a send for each "
        "query. Before, the echo service was the Python test server, whose latency "
        f"made most of showip's time. {DESIGN} The programs are timed in "
        f"{dns['rounds']} short hyperfine runs, not {Timing.ROUNDS}, each beginning one "
        "program further on, so that each program takes each place in a run equally "
        "often: they differ by less than a machine whose load changes from one second "
        "to the next moves the median of a longer run, and less than the first place "
        "of a run is slower than the others. The CPU time, by perf stat's "
        f"task-clock, is the median of {len(dns['commands'])} rounds' means of "
        f"{dns['runs'] // len(dns['commands'])} runs, in rotated order too: in user "
        "space and in the kernel on the program's behalf (for showip, its sockets and "
        "its sends through "
        "loopback); the rest of a run's wall time goes to making the process, and to "
        "waiting for the answers.",
        table(["Run", "Median", "showip i386 / this", "showip x86-64 / this", "CPU time",
               "Peak memory", "Before: median", "Before: peak"], rows),
    ]


def calls_section(dns):
    """showip's system calls and its design's floor's, each timed by strace -T."""
    traces = [dns["durations"][name] for name, _ in TRACED]
    rows = []
    for i in range(max(len(trace) for trace in traces)):
        calls = [trace[i] if i < len(trace) else ("", None) for trace in traces]
        names = list(dict.fromkeys(call for call, _ in calls if call))
        rows.append([i + 1, " / ".join(names)] +
                    ["" if seconds is None else microseconds(seconds) for _, seconds in calls])
    rows.append(["", "all the calls timed"] +
                [microseconds(sum(s for _, s in trace if s is not None)) for trace in traces])
    return [
        "### System calls, timed by strace -T",
        f"The median of {dns['traced']} runs under strace -T, call by call. strace "
        "stops the program at each call, so every time here is longer than in a run "
        "without it; ppoll's is the wait for the server's answer.",
        table(["", "System call"] + [title for _, title in TRACED], rows),
    ]


def profile_sections(dns):
    profiles = dns["profiles"]
    reasons = {p for p in profiles.values() if isinstance(p, str)}
    if reasons:
        return [f"No profile of showip: {'; '.join(sorted(reasons))}."]
    named = PROFILE_NAMES
    first = profiles["showip"]
    keys = sorted(set().union(*profiles.values()), key=lambda k: -first.get(k, 0))
    rows = [[named.get(key, key)] + [f"{profiles[name].get(key, 0) * 1e3:.1f} µs"
                                     for name, _ in TRACED] for key in keys]
    rows.append(["all the CPU time sampled"] +
                [f"{sum(profiles[name].values()) * 1e3:.1f} µs" for name, _ in TRACED])
    sections = [
        "### CPU time by system call, from perf",
        f"perf samples the CPU clock at {PERF_FREQUENCY} Hz with call chains over "
        f"{dns['runs']} runs of each program; a sample counts for the system call in "
        "whose kernel function it was taken. The sampling slows the runs, so the "
        "sums are above the task-clock times.",
        table(["Where"] + [title for _, title in TRACED], rows),
    ]
    counts = dns["instructions"]
    if all(counts.values()):
        sections += [
            "### Instructions in user space, counted by callgrind",
            table([""] + [title for _, title in TRACED],
                  [["instructions in user space"] + [f"{counts[name]:,}"
                                                     for name, _ in TRACED]]),
        ]
    return sections


def showip_sections(dns, before):
    return [*times_section(dns, before), *calls_section(dns), *profile_sections(dns)]
