"""Measures showfile and showip against the tools people use instead, and
writes the page and the plot.

bench/run builds the programs and starts this inside a network namespace
and a mount namespace of its own: every DNS server here listens on a
loopback address of that namespace, and the namespace has no other
interface, so no query can leave it. servers.py runs the servers,
measure.py and perf_profile.py drive the measuring tools, report.py,
file_report.py and ip_report.py lay out the page."""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

from file_report import design_note, file_sections, largest_sections, plot
from ip_report import showip_note, showip_sections
from measure import (MIB, Timing, call_durations, cpu_times, median_call_durations,
                     output_digest, page_faults, peak_kib, stripped_size, system_calls,
                     user_instructions)
from perf_profile import call_profile, file_profile, perf_counts_instructions
from report import calls_section, page, size_sections, targets_section
from servers import DEMO_ADDRESS, ECHO_SERVER, RESOLVER, Servers, isolate_network

HEADING = b"File object makefile\n\n"

# (label, file size in bytes or None for the project's makefile, warm-up runs, runs)
FILE_CASES = [
    ("makefile", None, 50, 3000),
    ("1 MiB", 1 * MIB, 20, 600),
    ("16 MiB", 16 * MIB, 5, 150),
    ("256 MiB", 256 * MIB, 2, 30),
]
# (warm-up runs in each round, runs) of showip's timing, in many short
# rounds of rotated order, each command in each place 4 times: the programs
# differ by less than a load that changes from one second to the next
# moves a round's median, or than the first place of a round is slower.
SHOWIP_RUNS = (20, 640)
SHOWIP_ROUNDS_PER_PLACE = 4
SHOWIP_CPU_RUNS = 200
# The runs under strace -T whose median times each of showip's calls.
SHOWIP_TRACED_RUNS = 21
# The programs whose time is followed into each system call, by their
# names in the measurements.
SHOWIP_PROGRAMS = ("showip", "design", "showip x86-64", "design x86-64")


def write_input(folder, size, source):
    """The makefile of a case: the project's own, or size bytes without a
    zero byte, so that showfile prints all of them."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "makefile")
    if size is None:
        shutil.copy(source, path)
        return
    block = bytes(1 + (i * 2654435761 >> 13) % 255 for i in range(MIB))
    with open(path, "wb") as f:
        for _ in range(size // MIB):
            f.write(block)


def check_output(program, folder, heading, end):
    """Stops unless program, run in folder, prints the makefile there
    between heading and end."""
    with open(os.path.join(folder, "makefile"), "rb") as f:
        expected = hashlib.sha256(heading + f.read() + end).hexdigest()
    if output_digest([program], folder) != expected:
        sys.exit(f"{program}'s output in {folder} is not the file's")


def check_showip_output(commands):
    """Stops unless both builds of showip print the two lines that the
    servers here give, and the design's floor of each prints what its
    showip prints."""
    expected = f"{RESOLVER}\n{DEMO_ADDRESS}\n".encode()
    printed = {name: subprocess.run(commands[name], stdout=subprocess.PIPE, check=True).stdout
               for name in SHOWIP_PROGRAMS}
    for showip, floor in (("showip", "design"), ("showip x86-64", "design x86-64")):
        if printed[showip] != expected:
            sys.exit(f"{commands[showip][0]} printed {printed[showip]!r}, not {expected!r}")
        if printed[floor] != printed[showip]:
            sys.exit(f"showip's design's floor {commands[floor][0]} printed "
                     f"{printed[floor]!r}, not showip's {printed[showip]!r}")


def showip_measurements(args, scratch, scale):
    """System calls, times and peak memory of both builds of showip, their
    design's floors, the floors that only exit, dig and getent, all asking
    the servers in this namespace; and where the time of showip and of its
    design's floor goes."""
    tools = {name: shutil.which(name) for name in ("dig", "getent")}
    lookups = [(args.echo_domain, RESOLVER), ("ip", ECHO_SERVER), (args.demo_host, RESOLVER)]
    commands = [
        ("showip", [args.showip_loopback]),
        ("showip x86-64", [args.showip_loopback_x86_64]),
        ("design", [args.showip_floor]),
        ("design x86-64", [args.showip_floor_x86_64]),
        ("floor", [args.exit_only]),
        ("floor x86-64", [args.exit_only_x86_64]),
        ("dig", [tools["dig"], "+short"] + [word for name, server in lookups
                                            for word in (name, "A", "@" + server)]),
        ("getent", [tools["getent"], "ahostsv4", args.echo_domain, args.demo_host]),
    ]
    named = dict(commands)
    with Servers(args.echo_domain, args.demo_host, args.echo_responder):
        check_showip_output(named)
        calls = {name: system_calls(argv, scratch) for name, argv in commands
                 if not name.startswith("floor")}
        print("Time: showip, its design's floors, the floors, dig, getent", file=sys.stderr)
        warmup, count = SHOWIP_RUNS
        rounds = SHOWIP_ROUNDS_PER_PLACE * len(commands)
        times = Timing(commands, scratch, warmup, count // scale, scratch, rounds=rounds,
                       rotated=True)
        peaks = {name: peak_kib(args.peak, argv, scratch) for name, argv in commands}
        runs = SHOWIP_CPU_RUNS // scale
        cpu = cpu_times(commands, scratch, runs, len(commands))
        print("Where the time goes: showip and its design's floors", file=sys.stderr)
        durations = {name: median_call_durations(named[name], scratch, SHOWIP_TRACED_RUNS)
                     for name in SHOWIP_PROGRAMS}
        profiles = {name: call_profile(named[name][0], scratch, scratch, runs)
                    for name in SHOWIP_PROGRAMS}
        instructions = {name: user_instructions(named[name], scratch, scratch)
                        for name in SHOWIP_PROGRAMS}
        faults = {name: page_faults(named[name], scratch, runs) for name in SHOWIP_PROGRAMS}
    return {"commands": named, "calls": calls, "times": times, "rounds": rounds,
            "peaks": peaks, "cpu": cpu, "runs": runs, "durations": durations,
            "traced": SHOWIP_TRACED_RUNS, "profiles": profiles, "instructions": instructions,
            "faults": faults}


def showfile_case(args, folder, label, warmup, runs):
    """Both builds of showfile against cat and the design's floors on the
    file in folder, side by side; on the small file the floors that only
    exit beside them, and showfile and cat with the output to /dev/null."""
    programs = [("i386", [args.showfile]), ("x86-64", [args.showfile_x86_64]),
                ("cat", [shutil.which("cat"), "makefile"])]
    small = label == "makefile"
    commands = programs + [("design i386", [args.design_floor]),
                           ("design x86-64", [args.design_floor_x86_64])]
    if small:
        commands += [("floor i386", [args.exit_only]),
                     ("floor x86-64", [args.exit_only_x86_64])]
    case = {"label": label, "small": small,
            "size": os.path.getsize(os.path.join(folder, "makefile")),
            "times": Timing(commands, folder, warmup, runs, args.scratch),
            "peaks": {name: peak_kib(args.peak, argv, folder) for name, argv in commands}}
    if small:
        # No reader to wake at each write.
        case["quiet"] = Timing(programs, folder, warmup, runs, args.scratch, "null")
    return case


def showfile_measurements(args, scale):
    """The cases of showfile against cat, and where the time goes on the
    largest file."""
    cases = []
    for label, size, warmup, runs in FILE_CASES:
        print(f"Time: showfile, its floors and cat, {label}", file=sys.stderr)
        folder = os.path.join(args.scratch, label.replace(" ", ""))
        write_input(folder, size, args.makefile)
        for showfile in (args.showfile, args.showfile_x86_64):
            check_output(showfile, folder, HEADING, b"\n")
        for floor in (args.design_floor, args.design_floor_x86_64):
            check_output(floor, folder, b"", b"")
        cases.append(showfile_case(args, folder, label, warmup, runs // scale))
    print(f"Where the time goes: {label}", file=sys.stderr)
    programs = {"i386": [args.showfile], "x86-64": [args.showfile_x86_64],
                "design i386": [args.design_floor], "cat": [shutil.which("cat"), "makefile"]}
    largest = {
        "label": label,
        "size": cases[-1]["size"],
        "calls": {name: call_durations(programs[name], folder) for name in ("i386", "x86-64")},
        "counter": perf_counts_instructions(),
        "profiles": {name: file_profile(argv, folder, args.scratch)
                     for name, argv in programs.items()},
        "instructions": {name: user_instructions(argv, folder, args.scratch)
                         for name, argv in programs.items()},
    }
    return cases, largest


def sizes(args):
    """The stripped sizes of the i386 programs and the tools, beside the
    earlier ones; and those of each architecture's release build."""
    # The programs come stripped from cmake --install, section headers and
    # all, which strip would refuse; the tools are stripped here.
    programs = [("showfile", args.showfile, os.path.getsize(args.showfile)),
                ("cat", shutil.which("cat"), None),
                ("showip", args.showip, os.path.getsize(args.showip)),
                ("dig", shutil.which("dig"), None)]
    tools = [(name, size or stripped_size(path, args.scratch), args.before["sizes"][name])
             for name, path, size in programs]
    here = subprocess.run(["g++", "--version"], check=True, stdout=subprocess.PIPE,
                          text=True).stdout.splitlines()[0]
    by_architecture = [(here, arch, *(os.path.getsize(os.path.join(folder, program))
                                      for program in ("showfile", "showip")))
                       for arch, folder in args.arch]
    # Those that bench/release_sizes measured with the other releases'
    # compilers: the compiler's line, then one line for each architecture.
    for path in args.release_sizes:
        with open(path) as f:
            compiler, *lines = f.read().splitlines()
        by_architecture += [(compiler, arch, int(showfile), int(showip))
                            for arch, showfile, showip in (line.split() for line in lines)]
    return tools, by_architecture


def file_calls(args, small_folder, dns):
    """(run, system calls, calls before) of showfile, its design's floor
    and cat on the small file, and of the DNS runs."""
    cat = shutil.which("cat")
    old = args.before["calls"]
    described = {
        "showip": "showip (i386)",
        "showip x86-64": "showip (x86-64)",
        "design": "showip's design's floor (i386)",
        "design x86-64": "showip's design's floor (x86-64)",
        "dig": " ".join(["dig"] + dns["commands"]["dig"][1:]),
        "getent": " ".join(["getent"] + dns["commands"]["getent"][1:]),
    }
    rows = [("showfile (i386)", system_calls([args.showfile], small_folder), old["showfile"]),
            ("showfile (x86-64)", system_calls([args.showfile_x86_64], small_folder), ""),
            ("the design's floor (i386)", system_calls([args.design_floor], small_folder), ""),
            ("the design's floor (x86-64)",
             system_calls([args.design_floor_x86_64], small_folder), ""),
            ("cat makefile", system_calls([cat, "makefile"], small_folder), old["cat"])]
    rows += [(described[name], count, old.get(name, ""))
             for name, count in dns["calls"].items()]
    return rows


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--showfile", required=True, help="the i386 release build")
    parser.add_argument("--showfile-x86-64", required=True)
    parser.add_argument("--showip", required=True, help="the i386 release build")
    parser.add_argument("--showip-loopback", required=True)
    parser.add_argument("--showip-loopback-x86-64", required=True)
    parser.add_argument("--exit-only", required=True)
    parser.add_argument("--exit-only-x86-64", required=True)
    parser.add_argument("--design-floor", required=True)
    parser.add_argument("--design-floor-x86-64", required=True)
    parser.add_argument("--showip-floor", required=True, help="showip's design's floor, i386")
    parser.add_argument("--showip-floor-x86-64", required=True)
    parser.add_argument("--echo-responder", required=True)
    parser.add_argument("--arch", action="append", default=[], metavar="ARCH=BIN",
                        help="the folder of an architecture's installed programs")
    parser.add_argument("--release-sizes", action="append", default=[], metavar="FILE",
                        help="the sizes built by another release's compiler (bench/release_sizes)")
    parser.add_argument("--architectures", required=True,
                        help="the entries of the architectures, as JSON")
    parser.add_argument("--peak", required=True)
    parser.add_argument("--echo-domain", required=True)
    parser.add_argument("--demo-host", required=True)
    parser.add_argument("--makefile", required=True)
    parser.add_argument("--before", required=True, help="the earlier figures, as JSON")
    parser.add_argument("--docs", required=True)
    parser.add_argument("--quick", action="store_true", help="a tenth of the runs")
    args = parser.parse_args()
    for name in ("showfile", "showfile_x86_64", "showip", "showip_loopback",
                 "showip_loopback_x86_64", "exit_only", "exit_only_x86_64", "design_floor",
                 "design_floor_x86_64", "showip_floor", "showip_floor_x86_64", "echo_responder",
                 "peak", "makefile", "docs"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    args.arch = [(arch, os.path.abspath(folder))
                 for arch, folder in (given.split("=", 1) for given in args.arch)]
    with open(args.before) as f:
        args.before = json.load(f)
    with open(args.architectures) as f:
        args.architectures = json.load(f)
    return args


def main():
    args = arguments()
    before = args.before
    scale = 10 if args.quick else 1
    with tempfile.TemporaryDirectory(prefix="showtools-bench-") as args.scratch:
        isolate_network(args.scratch)
        print("Sizes", file=sys.stderr)
        tools, by_architecture = sizes(args)
        dns = showip_measurements(args, args.scratch, scale)
        cases, largest = showfile_measurements(args, scale)
        calls = file_calls(args, os.path.join(args.scratch, "makefile"), dns)
        os.makedirs(args.docs, exist_ok=True)
        plot(cases, before, os.path.join(args.docs, "benchmarks.png"), args.scratch)

    sections = [*targets_section(cases, calls, dns, design_note(cases, largest),
                                 showip_note(dns)),
                *size_sections(tools, by_architecture, args.architectures), *calls_section(calls),
                *file_sections(cases, largest, before), *largest_sections(largest, before),
                *showip_sections(dns, before)]
    text = page(args.quick, sections, before)
    with open(os.path.join(args.docs, "benchmarks.md"), "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
