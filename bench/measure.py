"""The tools that measure a run: strace for its system calls, hyperfine
for its time, perf stat for its CPU time, callgrind for its instructions
and bench/peak.cpp for its peak memory."""

import hashlib
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

MIB = 1 << 20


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


def median_call_durations(argv, cwd, runs):
    """(call, seconds or None) for each system call of argv, the median of
    what strace -T times in runs runs; runs that make other calls are left
    out."""
    traces = [call_durations(argv, cwd) for _ in range(runs)]
    calls = [call for call, _ in traces[0]]
    same = [trace for trace in traces if [call for call, _ in trace] == calls]
    medians = []
    for i, call in enumerate(calls):
        timed = [trace[i][1] for trace in same if trace[i][1] is not None]
        medians.append((call, statistics.median(timed) if timed else None))
    return medians


def perf_stat(argv, cwd, runs, event):
    """(the mean count of event in a run of argv, its unit) as perf stat
    gives them; None without perf or when it cannot count the event."""
    try:
        counted = run(["perf", "stat", "-x,", "-r", str(runs), "-e", event, *argv],
                      cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                      text=True).stderr
    except (OSError, subprocess.CalledProcessError):
        return None
    for line in counted.splitlines():
        fields = line.split(",")
        if len(fields) > 2 and fields[2] == event:
            try:
                return float(fields[0]), fields[1]
            except ValueError:
                return None
    return None


def cpu_time(argv, cwd, runs):
    """The mean CPU time of a run of argv in seconds, in user space and in
    the kernel on its behalf, as perf stat's task-clock counts it; or None
    without perf."""
    counted = perf_stat(argv, cwd, runs, "task-clock")
    return counted[0] / 1e3 if counted and counted[1] == "msec" else None


def cpu_times(commands, cwd, runs, rounds):
    """cpu_time of each (name, argv) of commands, by name: the median of
    rounds means of runs // rounds runs, the commands in rotated order
    each round, as Timing takes them."""
    means = {name: [] for name, _ in commands}
    for i in range(rounds):
        for name, argv in commands[i % len(commands):] + commands[:i % len(commands)]:
            means[name].append(cpu_time(argv, cwd, max(runs // rounds, 1)))
    return {name: None if None in found else statistics.median(found)
            for name, found in means.items()}


def page_faults(argv, cwd, runs):
    """The mean page faults of a run of argv, as perf stat counts them; or
    None without perf."""
    counted = perf_stat(argv, cwd, runs, "page-faults")
    return counted and counted[0]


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
    """The commands timed side by side in ROUNDS (or rounds) hyperfine runs,
    in turned order each round, so that a machine that slows down or speeds
    up in the meantime favours none of them; or, rotated, each round begins
    one command further on, so that over as many rounds as commands each
    takes each place once (the first place of a hyperfine run is the
    slowest). A time or a ratio is the median of the rounds'."""

    ROUNDS = 3

    def __init__(self, commands, cwd, warmup, runs, scratch, output="pipe", rounds=ROUNDS,
                 rotated=False):
        self.rounds = []
        for i in range(rounds):
            if rotated:
                order = commands[i % len(commands):] + commands[:i % len(commands)]
            else:
                order = commands if i % 2 == 0 else commands[::-1]
            self.rounds.append(hyperfine_results(order, cwd, warmup, max(runs // rounds, 3),
                                                 scratch, output))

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
