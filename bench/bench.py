"""Measures showfile and showip against the tools people use instead, and
writes the tables and the plot.

bench/run builds the programs and starts this inside a network namespace
and a mount namespace of its own: every DNS server here listens on a
loopback address of that namespace, and the namespace has no other
interface, so no query can leave it."""

import argparse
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
# The largest ratio of showfile's time to cat's that each case aims for.
FILE_TARGETS = {"makefile": 1 / 3, "256 MiB": 1.0}
SHOWIP_RUNS = (20, 300)
SHOWIP_TARGET = 1 / 10


def run(argv, **kwargs):
    return subprocess.run(argv, check=True, **kwargs)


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
    host's addresses, and the scripted echo service on its own address."""

    def __init__(self, echo_domain, demo_host):
        self.echo_domain, self.demo_host = echo_domain, demo_host

    def __enter__(self):
        # --no-daemon keeps dnsmasq from changing its user, which it cannot
        # do in a user namespace; it logs to standard error then.
        self.resolver = subprocess.Popen([
            "dnsmasq", "--conf-file=/dev/null", "--no-daemon", "--no-resolv",
            "--no-hosts", "--bind-interfaces", f"--listen-address={RESOLVER}", "--port=53",
            "--pid-file=", f"--host-record={self.echo_domain},{ECHO_SERVER}",
            f"--host-record={self.demo_host},{DEMO_ADDRESS}"], stderr=subprocess.DEVNULL)
        here = os.path.dirname(os.path.abspath(__file__))
        self.echo = subprocess.Popen(
            [sys.executable, os.path.join(here, "echo_server.py"), ECHO_SERVER],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        wait_until_answering(RESOLVER, self.demo_host)
        wait_until_answering(ECHO_SERVER, "ip")
        return self

    def __exit__(self, *exc):
        self.echo.stdin.close()
        self.resolver.terminate()
        for process in (self.echo, self.resolver):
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
    strace -T times them, its output read through a pipe as hyperfine does."""
    with tempfile.NamedTemporaryFile("r") as trace, open(os.devnull, "wb") as sink:
        with subprocess.Popen(["strace", "-qq", "-T", "-o", trace.name, *argv], cwd=cwd,
                              stdout=subprocess.PIPE) as process:
            while os.splice(process.stdout.fileno(), sink.fileno(), 1 << 16):
                pass
        calls = []
        for line in trace:
            found = re.match(r"([a-z0-9_]+)\(.*?(?:<([0-9.]+)>)?$", line.rstrip())
            if found and found.group(1) != "execve":
                calls.append((found.group(1), found.group(2) and float(found.group(2))))
        return calls


def peak_kib(peak, argv, cwd):
    with tempfile.NamedTemporaryFile("r") as result:
        run([peak, result.name, *argv], cwd=cwd, stdout=subprocess.DEVNULL)
        return int(result.read())


def hyperfine_medians(commands, cwd, warmup, runs, scratch, output):
    """Median wall time in seconds of each command, all timed in one
    hyperfine run, their output read through a pipe or sent to /dev/null."""
    report = os.path.join(scratch, "hyperfine.json")
    argv = ["hyperfine", "--shell=none", f"--output={output}", "--style=none",
            f"--warmup={warmup}", f"--runs={runs}", f"--export-json={report}"]
    for name, command in commands:
        argv += ["--command-name", name, " ".join(command)]
    run(argv, cwd=cwd)
    with open(report) as f:
        return {r["command"]: r["median"] for r in json.load(f)["results"]}


class Timing:
    """The commands timed side by side in ROUNDS hyperfine runs, in turned
    order each round, so that a machine that slows down or speeds up in the
    meantime favours none of them. A ratio is the median of the rounds'."""

    ROUNDS = 3

    def __init__(self, commands, cwd, warmup, runs, scratch, output="pipe"):
        self.rounds = []
        for i in range(self.ROUNDS):
            order = commands if i % 2 == 0 else commands[::-1]
            self.rounds.append(hyperfine_medians(order, cwd, warmup,
                                                 max(runs // self.ROUNDS, 3), scratch, output))

    def median(self, name):
        return statistics.median(r[name] for r in self.rounds)

    def ratio(self, name, other):
        return statistics.median(r[name] / r[other] for r in self.rounds)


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
        sys.exit(f"showfile's output in {folder} is not the file object")


# The report

def human_time(seconds):
    return f"{seconds * 1e3:.3f} ms" if seconds < 0.1 else f"{seconds * 1e3:.0f} ms"


def human_size(size):
    return f"{size} B" if size < MIB else f"{size // MIB} MiB"


def verdict(ratio, target):
    if target is None:
        return "", ""
    return f"≤ {target:.2f}", "yes" if ratio <= target else "no"


def table(heading, rows):
    lines = ["| " + " | ".join(heading) + " |", "|" + "---|" * len(heading)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def plot(points, path, scratch):
    data = os.path.join(scratch, "times.dat")
    tics = ", ".join(f'"{human_size(size)}" {size}' for size, _, _ in points)
    with open(data, "w") as f:
        for size, showfile, cat in points:
            f.write(f"{size} {showfile * 1e3} {cat * 1e3}\n")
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
plot '{data}' using 1:2 with linespoints title 'showfile', \\
     '{data}' using 1:3 with linespoints title 'cat makefile'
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


def showip_measurements(args, scratch, scale):
    """Rows of system calls and of times for showip, dig and getent, all
    asking the servers in this namespace."""
    tools = {name: shutil.which(name) for name in ("dig", "getent")}
    lookups = [(args.echo_domain, RESOLVER), ("ip", ECHO_SERVER), (args.demo_host, RESOLVER)]
    runs = [
        ("showip", "showip (3 questions)", [args.showip_loopback]),
        ("dig", "dig +short, the same 3 questions, one run",
         [tools["dig"], "+short"] + [word for name, server in lookups
                                     for word in (name, "A", "@" + server)]),
        ("getent", "getent ahostsv4, the 2 address questions",
         [tools["getent"], "ahostsv4", args.echo_domain, args.demo_host]),
    ]
    with Servers(args.echo_domain, args.demo_host):
        got = subprocess.run([args.showip_loopback], stdout=subprocess.PIPE, check=True).stdout
        if got != f"{RESOLVER}\n{DEMO_ADDRESS}\n".encode():
            sys.exit(f"showip printed {got!r}")
        calls = [(" ".join(["showip"] if name == "showip" else [name] + argv[1:]),
                  system_calls(argv, scratch)) for name, _, argv in runs]
        print("Time: showip, dig, getent", file=sys.stderr)
        warmup, count = SHOWIP_RUNS
        commands = [(name, argv) for name, _, argv in runs]
        times = Timing(commands, scratch, warmup, count // scale, scratch)
        peaks = {name: peak_kib(args.peak, argv, scratch) for name, argv in commands}
    rows = []
    for name, what, _ in runs:
        ratio = times.ratio("showip", name)
        target, met = verdict(ratio, SHOWIP_TARGET if name == "dig" else None)
        rows.append([what, human_time(times.median(name)),
                     "" if name == "showip" else f"{ratio:.3f}", target, met,
                     f"{peaks[name]} KiB"])
    return calls, rows


def showfile_case(args, folder, label, warmup, runs):
    """The rows of one file for showfile against cat, and the point of the plot."""
    cat = shutil.which("cat")
    commands = [("showfile", [args.showfile]), ("cat", [cat, "makefile"])]
    small = label == "makefile"
    if small:
        commands.append(("exit-only", [args.exit_only]))
    times = Timing(commands, folder, warmup, runs, args.scratch)
    peaks = {name: peak_kib(args.peak, argv, folder) for name, argv in commands}
    size = os.path.getsize(os.path.join(folder, "makefile"))
    name = f"makefile ({size} B)" if small else f"{label} to a pipe"
    ratio = times.ratio("showfile", "cat")
    rows = [[name, human_time(times.median("showfile")), human_time(times.median("cat")),
             f"{ratio:.2f}", *verdict(ratio, FILE_TARGETS.get(label)),
             f"{peaks['showfile']} KiB", f"{peaks['cat']} KiB"]]
    if small:
        rows.append(["a static i386 program that only exits (the floor)",
                     human_time(times.median("exit-only")), human_time(times.median("cat")),
                     f"{times.ratio('exit-only', 'cat'):.2f}", "", "",
                     f"{peaks['exit-only']} KiB", ""])
        # No reader to wake at each write.
        quiet = Timing(commands[:2], folder, warmup, runs, args.scratch, "null")
        rows.append([f"{name}, output to /dev/null", human_time(quiet.median("showfile")),
                     human_time(quiet.median("cat")),
                     f"{quiet.ratio('showfile', 'cat'):.2f}", "", "", "", ""])
    return rows, (size, times.median("showfile"), times.median("cat"))


def showfile_measurements(args, scale):
    """Rows of times and peak memory for showfile against cat on each file,
    the points of the plot, and the time of each system call on the last."""
    rows, points = [], []
    for label, size, warmup, runs in FILE_CASES:
        print(f"Time: showfile and cat, {label}", file=sys.stderr)
        folder = os.path.join(args.scratch, label.replace(" ", ""))
        write_input(folder, size, args.makefile)
        check_showfile(args.showfile, folder)
        case_rows, point = showfile_case(args, folder, label, warmup, runs // scale)
        rows += case_rows
        points.append(point)
    durations = call_durations([args.showfile], folder)
    return rows, points, (label, durations)


def report(args, sizes, calls, file_rows, durations, showip_rows):
    label, durations = durations
    runs_note = " (quick: a tenth of the runs)" if args.quick else ""
    return "\n\n".join([
        "# Benchmarks",
        f"Written by `bench/run` on {machine()}{runs_note}.",
        "Wall times are medians measured by hyperfine, the output read through a "
        "pipe. The programs compared are timed side by side in one hyperfine run, "
        f"{Timing.ROUNDS} times in turned order: a time is the median of the runs' "
        "medians, a ratio the median of their ratios. Peak memory is the program's "
        "VmHWM as it exits. System calls are counted by strace after the execve that "
        "starts the program, in every thread it starts. showip is built for loopback "
        "and asks dnsmasq and a scripted echo service inside a network namespace of "
        "its own.",
        "## Size of the program file, stripped",
        table(["Program", "Bytes"], sizes),
        "cat and dig also load shared libraries, which these sizes leave out.",
        "## System calls in one run",
        table(["Run", "System calls"], calls),
        "## showfile against cat",
        table(["File", "showfile", "cat", "showfile / cat", "Target", "Met",
               "Peak showfile", "Peak cat"], file_rows),
        "![Median time of showfile and cat against file size](benchmarks.png)",
        f"## Where showfile's time goes: {label} to a pipe",
        table(["System call", "Time (strace -T)"],
              [(call, "" if seconds is None else human_time(seconds))
               for call, seconds in durations]),
        "The rest of the run is spent outside system calls: starting and ending the "
        "process, and counting the content's bytes up to its first zero.",
        "## showip against dig and getent",
        table(["Run", "Median", "showip / this", "Target", "Met", "Peak memory"],
              showip_rows),
    ]) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--showfile", required=True)
    parser.add_argument("--showip", required=True, help="the release build")
    parser.add_argument("--showip-loopback", required=True)
    parser.add_argument("--exit-only", required=True)
    parser.add_argument("--peak", required=True)
    parser.add_argument("--echo-domain", required=True)
    parser.add_argument("--demo-host", required=True)
    parser.add_argument("--makefile", required=True)
    parser.add_argument("--docs", required=True)
    parser.add_argument("--quick", action="store_true", help="a tenth of the runs")
    args = parser.parse_args()
    for name in ("showfile", "showip", "showip_loopback", "exit_only", "peak", "makefile", "docs"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    scale = 10 if args.quick else 1

    with tempfile.TemporaryDirectory(prefix="showtools-bench-") as args.scratch:
        isolate_network(args.scratch)
        print("Sizes and system calls", file=sys.stderr)
        sizes = [(name, stripped_size(path, args.scratch)) for name, path in
                 (("showfile", args.showfile), ("cat", shutil.which("cat")),
                  ("showip", args.showip), ("dig", shutil.which("dig")))]
        calls, showip_rows = showip_measurements(args, args.scratch, scale)
        file_rows, points, durations = showfile_measurements(args, scale)
        small = os.path.join(args.scratch, "makefile")
        calls[:0] = [("showfile", system_calls([args.showfile], small)),
                     ("cat makefile", system_calls([shutil.which("cat"), "makefile"], small))]
        os.makedirs(args.docs, exist_ok=True)
        plot(points, os.path.join(args.docs, "benchmarks.png"), args.scratch)

    text = report(args, sizes, calls, file_rows, durations, showip_rows)
    with open(os.path.join(args.docs, "benchmarks.md"), "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
