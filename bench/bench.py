"""Measures showfile and showip against the tools people use instead, and
writes the tables and the plot.

bench/run builds the programs and starts this inside a network namespace
and a mount namespace of its own: every DNS server here listens on a
loopback address of that namespace, and the namespace has no other
interface, so no query can leave it."""

import argparse
import collections
import hashlib
import json
import os
import platform
import re
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import textwrap
import time

RESOLVER = "127.0.0.1"
ECHO_SERVER = "127.0.0.2"
DEMO_ADDRESS = "127.0.0.3"
HEADING = b"File object makefile\n\n"
MIB = 1 << 20

# (label, file size in bytes or None for the project's makefile, warm-up runs, runs)
FILE_CASES = [
    ("makefile", None, 50, 3000),
    ("1 MiB", 1 * MIB, 20, 600),
    ("16 MiB", 16 * MIB, 5, 150),
    ("256 MiB", 256 * MIB, 2, 30),
]
SHOWIP_RUNS = (20, 600)
SHOWIP_CPU_RUNS = 200

# The largest ratio of showfile's time to cat's that each case aims for.
FILE_TARGETS = {"makefile": 0.40, "256 MiB": 2.5}
# The largest ratios of a program's time to that of the floor, a program
# that only exits.
SHOWFILE_FLOOR_TARGET = 1.3
SHOWIP_FLOOR_TARGET = 2.0
SHOWIP_DIG_TARGET = 1 / 10
SHOWFILE_CALLS = 12

# Each architecture that the programs are built for: its name for people,
# and the largest stripped sizes of showfile and showip that it aims for.
ARCHITECTURES = {
    "i386": ("i386", 1024, 2048),
    "x86_64": ("x86-64", 1408, 3072),
    "aarch64": ("AArch64", 1408, 3072),
    "arm": ("32-bit ARM", 1408, 3072),
    "riscv64": ("RISC-V 64", 1408, 3072),
}

# How often perf samples the CPU clock, and how many runs of each program
# its profile averages.
PERF_FREQUENCY = 20000
PERF_RUNS = 3


def run(argv, **kwargs):
    return subprocess.run(argv, check=True, **kwargs)


def drain(argv, cwd, **kwargs):
    """Runs argv with its output read through a pipe, as hyperfine reads
    it, and thrown away."""
    with open(os.devnull, "wb") as sink, \
            subprocess.Popen(argv, cwd=cwd, stdout=subprocess.PIPE, **kwargs) as process:
        while os.splice(process.stdout.fileno(), sink.fileno(), 1 << 16):
            pass
    if process.returncode != 0:
        raise subprocess.CalledProcessError(process.returncode, argv)


# The namespace and its servers

def isolate_network(scratch):
    """Brings up the namespace's loopback interface, refusing to go on when
    the namespace has any other; points the C library's resolver at
    RESOLVER."""
    interfaces = sorted(name for _, name in socket.if_nameindex())
    if interfaces != ["lo"]:
        sys.exit(f"not in a fresh network namespace: interfaces {interfaces}")
    run(["ip", "link", "set", "lo", "up"])
    # The echo server's own address. getaddrinfo with AI_ADDRCONFIG, as
    # getent asks, finds no IPv4 at all while 127.0.0.1 is the only address.
    run(["ip", "address", "add", f"{ECHO_SERVER}/8", "dev", "lo"])
    resolv = os.path.join(scratch, "resolv.conf")
    with open(resolv, "w") as f:
        f.write(f"nameserver {RESOLVER}\n")
    run(["mount", "--bind", resolv, os.path.realpath("/etc/resolv.conf")])


def a_query(name):
    """A DNS query for the address of name, with recursion desired."""
    qname = b"".join(bytes([len(label)]) + label.encode() for label in name.split("."))
    return struct.pack(">HHHHHH", 0x5eed, 0x0100, 1, 0, 0, 0) + qname + b"\0\0\1\0\1"


def wait_until_answering(address, name, seconds=10):
    deadline = time.monotonic() + seconds
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(0.2)
        while time.monotonic() < deadline:
            s.sendto(a_query(name), (address, 53))
            try:
                if s.recv(512)[:2] == b"\x5e\xed":
                    return
            except socket.timeout:
                pass
    sys.exit(f"no DNS server answers on {address}; is port 53 there in use?")


class Servers:
    """dnsmasq as the resolver, holding the echo domain's and the demo
    host's addresses, and the echo responder on its own address."""

    def __init__(self, echo_domain, demo_host, echo_responder):
        self.echo_domain, self.demo_host = echo_domain, demo_host
        self.echo_responder = echo_responder

    def __enter__(self):
        # --no-daemon keeps dnsmasq from changing its user, which it cannot
        # do in a user namespace; it logs to standard error then.
        self.resolver = subprocess.Popen([
            "dnsmasq", "--conf-file=/dev/null", "--no-daemon", "--no-resolv",
            "--no-hosts", "--bind-interfaces", f"--listen-address={RESOLVER}", "--port=53",
            "--pid-file=", f"--host-record={self.echo_domain},{ECHO_SERVER}",
            f"--host-record={self.demo_host},{DEMO_ADDRESS}"], stderr=subprocess.DEVNULL)
        self.echo = subprocess.Popen([self.echo_responder, ECHO_SERVER])
        wait_until_answering(RESOLVER, self.demo_host)
        wait_until_answering(ECHO_SERVER, "ip")
        return self

    def __exit__(self, *exc):
        for process in (self.echo, self.resolver):
            process.terminate()
            process.wait(timeout=10)


# Measurements

def stripped_size(path, scratch):
    copy = os.path.join(scratch, "stripped-" + os.path.basename(path))
    run(["strip", "--strip-all", "-o", copy, path])
    return os.path.getsize(copy)


def system_calls(argv, cwd):
    """The system calls of one run of argv, in every thread and process it
    starts, after the execve that starts it. Each call is counted by the
    line that begins it; strace's own summary leaves out the final exit."""
    with tempfile.NamedTemporaryFile("r") as trace:
        run(["strace", "-f", "-qq", "-o", trace.name, *argv], cwd=cwd,
            stdout=subprocess.DEVNULL)
        starts = [line for line in trace
                  if re.match(r"(\d+ +)?[a-z0-9_]+\(", line) and "resumed>" not in line]
    if not starts or not re.match(r"(\d+ +)?execve\(", starts[0]):
        sys.exit(f"no execve at the start of the trace of {argv[0]}")
    return len(starts) - 1


def call_durations(argv, cwd):
    """(call, seconds or None) for each system call of one run of argv, as
    strace -T times them, its output read through a pipe."""
    with tempfile.NamedTemporaryFile("r") as trace:
        drain(["strace", "-qq", "-T", "-o", trace.name, *argv], cwd)
        calls = []
        for line in trace:
            found = re.match(r"([a-z0-9_]+)\(.*?(?:<([0-9.]+)>)?$", line.rstrip())
            if found and found.group(1) != "execve":
                calls.append((found.group(1), found.group(2) and float(found.group(2))))
        return calls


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


def cpu_time(argv, cwd, runs):
    """The mean CPU time of a run of argv in seconds, in user space and in
    the kernel on its behalf, as perf stat's task-clock counts it; or None
    without perf."""
    try:
        counted = run(["perf", "stat", "-x,", "-r", str(runs), "-e", "task-clock", *argv],
                      cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                      text=True).stderr
    except (OSError, subprocess.CalledProcessError):
        return None
    for line in counted.splitlines():
        fields = line.split(",")
        if len(fields) > 2 and fields[2] == "task-clock" and fields[1] == "msec":
            return float(fields[0]) / 1e3
    return None


def user_instructions(argv, cwd, scratch):
    """The instructions that one run of argv carries out in user space, as
    callgrind counts them, or None without valgrind."""
    counts = os.path.join(scratch, "callgrind.out")
    try:
        drain(["valgrind", "--tool=callgrind", "--quiet", f"--callgrind-out-file={counts}",
               *argv], cwd, stderr=subprocess.DEVNULL)
    except (OSError, subprocess.CalledProcessError):
        return None
    with open(counts) as f:
        for line in f:
            if line.startswith("summary:"):
                return int(line.split()[1])
    return None


def peak_kib(peak, argv, cwd):
    with tempfile.NamedTemporaryFile("r") as result:
        run([peak, result.name, *argv], cwd=cwd, stdout=subprocess.DEVNULL)
        return int(result.read())


def hyperfine_results(commands, cwd, warmup, runs, scratch, output):
    """hyperfine's result for each command (its median wall time, mean user
    and system time, in seconds), all timed in one hyperfine run, their
    output read through a pipe or sent to /dev/null."""
    report = os.path.join(scratch, "hyperfine.json")
    argv = ["hyperfine", "--shell=none", f"--output={output}", "--style=none",
            f"--warmup={warmup}", f"--runs={runs}", f"--export-json={report}"]
    for name, command in commands:
        argv += ["--command-name", name, " ".join(command)]
    run(argv, cwd=cwd)
    with open(report) as f:
        return {r["command"]: r for r in json.load(f)["results"]}


class Timing:
    """The commands timed side by side in ROUNDS hyperfine runs, in turned
    order each round, so that a machine that slows down or speeds up in the
    meantime favours none of them. A time or a ratio is the median of the
    rounds'."""

    ROUNDS = 3

    def __init__(self, commands, cwd, warmup, runs, scratch, output="pipe"):
        self.rounds = []
        for i in range(self.ROUNDS):
            order = commands if i % 2 == 0 else commands[::-1]
            self.rounds.append(hyperfine_results(order, cwd, warmup,
                                                 max(runs // self.ROUNDS, 3), scratch, output))

    def median(self, name, field="median"):
        return statistics.median(r[name][field] for r in self.rounds)

    def ratio(self, name, other):
        return statistics.median(r[name]["median"] / r[other]["median"] for r in self.rounds)


def output_digest(argv, cwd):
    digest = hashlib.sha256()
    with subprocess.Popen(argv, cwd=cwd, stdout=subprocess.PIPE) as process:
        for block in iter(lambda: process.stdout.read(MIB), b""):
            digest.update(block)
    if process.returncode != 0:
        sys.exit(f"{argv[0]} exited with {process.returncode}")
    return digest.hexdigest()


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


def check_showfile(showfile, folder):
    with open(os.path.join(folder, "makefile"), "rb") as f:
        expected = hashlib.sha256(HEADING + f.read() + b"\n").hexdigest()
    if output_digest([showfile], folder) != expected:
        sys.exit(f"{showfile}'s output in {folder} is not the file object")


def showip_measurements(args, scratch, scale):
    """System calls, times and peak memory of both builds of showip, their
    floors, dig and getent, all asking the servers in this namespace, and
    where showip's CPU time goes."""
    tools = {name: shutil.which(name) for name in ("dig", "getent")}
    lookups = [(args.echo_domain, RESOLVER), ("ip", ECHO_SERVER), (args.demo_host, RESOLVER)]
    commands = [
        ("showip", [args.showip_loopback]),
        ("showip x86-64", [args.showip_loopback_x86_64]),
        ("floor", [args.exit_only]),
        ("floor x86-64", [args.exit_only_x86_64]),
        ("dig", [tools["dig"], "+short"] + [word for name, server in lookups
                                            for word in (name, "A", "@" + server)]),
        ("getent", [tools["getent"], "ahostsv4", args.echo_domain, args.demo_host]),
    ]
    with Servers(args.echo_domain, args.demo_host, args.echo_responder):
        for showip in (args.showip_loopback, args.showip_loopback_x86_64):
            got = subprocess.run([showip], stdout=subprocess.PIPE, check=True).stdout
            if got != f"{RESOLVER}\n{DEMO_ADDRESS}\n".encode():
                sys.exit(f"{showip} printed {got!r}")
        calls = {name: system_calls(argv, scratch) for name, argv in commands
                 if not name.startswith("floor")}
        print("Time: showip, the floors, dig, getent", file=sys.stderr)
        warmup, count = SHOWIP_RUNS
        times = Timing(commands, scratch, warmup, count // scale, scratch)
        peaks = {name: peak_kib(args.peak, argv, scratch) for name, argv in commands}
        runs = SHOWIP_CPU_RUNS // scale
        cpu = {name: cpu_time(argv, scratch, runs) for name, argv in commands}
        profiles = {name: call_profile(dict(commands)[name][0], scratch, scratch, runs)
                    for name in ("showip", "showip x86-64")}
    return {"commands": dict(commands), "calls": calls, "times": times, "peaks": peaks,
            "cpu": cpu, "runs": runs, "profiles": profiles}


def showfile_case(args, folder, label, warmup, runs):
    """Both builds of showfile against cat on the file in folder, side by
    side; on the small file the floors of both beside them, and the same
    with the output to /dev/null."""
    programs = [("i386", [args.showfile]), ("x86-64", [args.showfile_x86_64]),
                ("cat", [shutil.which("cat"), "makefile"])]
    small = label == "makefile"
    commands = programs + ([("floor i386", [args.exit_only]),
                            ("floor x86-64", [args.exit_only_x86_64])] if small else [])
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
        print(f"Time: showfile and cat, {label}", file=sys.stderr)
        folder = os.path.join(args.scratch, label.replace(" ", ""))
        write_input(folder, size, args.makefile)
        for showfile in (args.showfile, args.showfile_x86_64):
            check_showfile(showfile, folder)
        cases.append(showfile_case(args, folder, label, warmup, runs // scale))
    print(f"Where the time goes: {label}", file=sys.stderr)
    programs = {"i386": [args.showfile], "x86-64": [args.showfile_x86_64],
                "cat": [shutil.which("cat"), "makefile"]}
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


# The report

def human_time(seconds):
    return f"{seconds * 1e3:.3f} ms" if seconds < 0.1 else f"{seconds * 1e3:.0f} ms"


def human_size(size):
    return f"{size} B" if size < MIB else f"{size // MIB} MiB"


def at_most(what, value, target, digits=2):
    return [what, f"{value:.{digits}f}", f"≤ {target:.{digits}f}", "yes" if value <= target else "no"]


def table(heading, rows):
    lines = ["| " + " | ".join(heading) + " |", "|" + "---|" * len(heading)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def plot(cases, before, path, scratch):
    data = os.path.join(scratch, "times.dat")
    tics = ", ".join(f'"{human_size(case["size"])}" {case["size"]}' for case in cases)
    with open(data, "w") as f:
        for case in cases:
            old = before["files"][case["label"]]
            times = [case["times"].median(name) for name in ("i386", "x86-64", "cat")]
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
     '{data}' using 1:5 with linespoints dashtype 2 title 'showfile i386, before', \\
     '{data}' using 1:6 with linespoints dashtype 2 title 'cat makefile, before'
"""
    run(["gnuplot"], input=script.encode())


def machine():
    model = "unknown processor"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{model}, {os.cpu_count()} cores, Linux {platform.release()}"


def size_sections(args, before):
    programs = [("showfile", args.showfile), ("cat", shutil.which("cat")),
                ("showip", args.showip), ("dig", shutil.which("dig"))]
    sizes = [(name, stripped_size(path, args.scratch), before["sizes"][name])
             for name, path in programs]
    rows = []
    for arch, folder in args.arch:
        name, showfile_target, showip_target = ARCHITECTURES[arch]
        row = [name]
        for program, target in (("showfile", showfile_target), ("showip", showip_target)):
            size = os.path.getsize(os.path.join(folder, program))
            row += [size, f"≤ {target}", "yes" if size <= target else "no"]
        rows.append(row)
    return [
        "## Size of the program file, stripped",
        table(["Program (i386)", "Bytes", "Before"], sizes),
        "cat and dig also load shared libraries, which these sizes leave out. "
        "showip has grown by the TCP exchange that follows a truncated reply.",
        "## Sizes by architecture",
        "The release build of each architecture, as `cmake --install` leaves it "
        "(stripped).",
        table(["Architecture", "showfile", "Target", "Met", "showip", "Target", "Met"], rows),
    ]


def calls_section(args, small_folder, dns, before):
    cat = shutil.which("cat")
    described = {
        "showip": "showip (i386)",
        "showip x86-64": "showip (x86-64)",
        "dig": " ".join(["dig"] + dns["commands"]["dig"][1:]),
        "getent": " ".join(["getent"] + dns["commands"]["getent"][1:]),
    }
    rows = [("showfile (i386)", system_calls([args.showfile], small_folder), before["calls"]["showfile"]),
            ("showfile (x86-64)", system_calls([args.showfile_x86_64], small_folder), ""),
            ("cat makefile", system_calls([cat, "makefile"], small_folder), before["calls"]["cat"])]
    rows += [(described[name], count, before["calls"].get(name, ""))
             for name, count in dns["calls"].items()]
    return rows, ["## System calls in one run", table(["Run", "System calls", "Before"], rows)]


def file_sections(cases, largest, before):
    times_rows, peak_rows = [], []
    for case in cases:
        times, old = case["times"], before["files"][case["label"]]
        name = f"makefile ({case['size']} B)" if case["small"] else f"{case['label']} to a pipe"
        rows = [(name, times, ("i386", "x86-64"), old)]
        if case["small"]:
            rows += [("a static program that only exits (the floor)", times,
                      ("floor i386", "floor x86-64"), before["files"]["floor"]),
                     (f"{name}, output to /dev/null", case["quiet"], ("i386", "x86-64"),
                      before["files"]["makefile, /dev/null"])]
        for what, timing, (i386, x86_64), then in rows:
            times_rows.append([what, human_time(timing.median(i386)),
                               human_time(timing.median(x86_64)), human_time(timing.median("cat")),
                               f"{timing.ratio(i386, 'cat'):.2f}", f"{timing.ratio(x86_64, 'cat'):.2f}",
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
        table(["File", "showfile i386", "showfile x86-64", "cat", "i386 / cat", "x86-64 / cat",
               "Before: showfile", "Before: cat", "Before: showfile / cat"], times_rows),
        largest_summary(cases[-1], largest),
        "![Median time of showfile and cat against file size](benchmarks.png)",
        "### Peak memory",
        table(["File", "showfile i386", "showfile x86-64", "cat", "Before: showfile",
               "Before: cat"], peak_rows),
    ]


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
    names = [("i386", "showfile i386"), ("x86-64", "showfile x86-64"), ("cat", "cat")]
    reasons = {p for p in profiles.values() if isinstance(p, str)}
    sections.append("### CPU time by place, from perf")
    if reasons:
        sections.append(f"No profile: {'; '.join(sorted(reasons))}.")
    else:
        rows = [[PLACES[key]] + [f"{profiles[name].get(key, 0):.1f} ms" for name, _ in names]
                for key in PLACES]
        rows.append(["all the CPU time sampled"] +
                    [f"{sum(profiles[name].values()):.1f} ms" for name, _ in names])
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
            table(["Place"] + [title for _, title in names], rows),
        ]
    counts = largest["instructions"]
    if all(counts.values()):
        rows = [["instructions in user space"] + [f"{counts[name]:,}" for name, _ in names],
                ["per byte of the file"] + [f"{counts[name] / largest['size']:.2f}"
                                            for name, _ in names]]
        sections += [
            "### Instructions in user space, counted by callgrind",
            "showfile counts the bytes a machine word at a time: 4 bytes in i386, 8 in "
            "x86-64. cat's count includes loading its shared libraries.",
            table(["", *[title for _, title in names]], rows),
        ]
    return sections


def targets_section(cases, calls, dns):
    small = next(case for case in cases if case["small"])
    largest = cases[-1]
    rows = []
    for arch, floor in (("i386", "floor i386"), ("x86-64", "floor x86-64")):
        rows += [
            at_most(f"makefile: showfile {arch} / cat", small["times"].ratio(arch, "cat"),
                    FILE_TARGETS["makefile"]),
            at_most(f"makefile: showfile {arch} / the floor {arch}",
                    small["times"].ratio(arch, floor), SHOWFILE_FLOOR_TARGET),
            at_most(f"256 MiB to a pipe: showfile {arch} / cat",
                    largest["times"].ratio(arch, "cat"), FILE_TARGETS["256 MiB"]),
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
            "below; the sizes' targets are in their table.",
            table(["Comparison", "Measured", "Target", "Met"], rows)]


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


def wrapped(block):
    """A paragraph of prose broken into lines of at most 76 characters, as
    text files keep it; headings, tables, images and lists stay as they are."""
    if "\n" in block or block.startswith(("#", "|", "!", "-")):
        return block
    return textwrap.fill(block, 76, break_long_words=False, break_on_hyphens=False)


def report(args, sections, before):
    runs_note = " (quick: a tenth of the runs)" if args.quick else ""
    return "\n\n".join(map(wrapped, [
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
    ])) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--showfile", required=True, help="the i386 release build")
    parser.add_argument("--showfile-x86-64", required=True)
    parser.add_argument("--showip", required=True, help="the i386 release build")
    parser.add_argument("--showip-loopback", required=True)
    parser.add_argument("--showip-loopback-x86-64", required=True)
    parser.add_argument("--exit-only", required=True)
    parser.add_argument("--exit-only-x86-64", required=True)
    parser.add_argument("--echo-responder", required=True)
    parser.add_argument("--arch", action="append", default=[], metavar="ARCH=BIN",
                        help="the folder of an architecture's installed programs")
    parser.add_argument("--peak", required=True)
    parser.add_argument("--echo-domain", required=True)
    parser.add_argument("--demo-host", required=True)
    parser.add_argument("--makefile", required=True)
    parser.add_argument("--before", required=True, help="the earlier figures, as JSON")
    parser.add_argument("--docs", required=True)
    parser.add_argument("--quick", action="store_true", help="a tenth of the runs")
    args = parser.parse_args()
    for name in ("showfile", "showfile_x86_64", "showip", "showip_loopback",
                 "showip_loopback_x86_64", "exit_only",
                 "exit_only_x86_64", "echo_responder", "peak", "makefile", "docs"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    args.arch = [(arch, os.path.abspath(folder))
                 for arch, folder in (given.split("=", 1) for given in args.arch)]
    with open(args.before) as f:
        before = json.load(f)
    scale = 10 if args.quick else 1

    with tempfile.TemporaryDirectory(prefix="showtools-bench-") as args.scratch:
        isolate_network(args.scratch)
        print("Sizes", file=sys.stderr)
        sizes = size_sections(args, before)
        dns = showip_measurements(args, args.scratch, scale)
        cases, largest = showfile_measurements(args, scale)
        calls, calls_sections = calls_section(args, os.path.join(args.scratch, "makefile"),
                                              dns, before)
        os.makedirs(args.docs, exist_ok=True)
        plot(cases, before, os.path.join(args.docs, "benchmarks.png"), args.scratch)

    sections = [*targets_section(cases, calls, dns), *sizes, *calls_sections,
                *file_sections(cases, largest, before), *largest_sections(largest, before),
                *showip_section(dns, before)]
    text = report(args, sections, before)
    with open(os.path.join(args.docs, "benchmarks.md"), "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
