#!/usr/bin/env python3
"""Start-up cost of the program against smartctl, whole processes.

Runs `qordex version` beside `smartctl --version`, and `qordex query all` on
the built-in simulated drives beside `smartctl --scan`, as pairs in turn (so
that both sides of a pair see the same load), and prints the medians of wall
and CPU time with the ratio and its goal.

    bench/startup_bench.py [path/to/qordex] [-n RUNS]

The program defaults to build-bench/qordex, then build/qordex. Its data
folder (CLI.log, lock files) is a scratch folder of this run. Like every
bench it prints its goals and judges nothing by its exit status: 0 when it
ran, 77 (skipped) without smartctl, 1 when the program failed.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PAIRS = [
    # (name, program's arguments, peer's arguments, goal for the ratio)
    ("version", ["version"], ["--version"], 1.2),
    ("query all", ["query", "all"], ["--scan"], 1.0),
]


def timed(argv, env):
    """Wall and CPU seconds of one run of argv (its output discarded)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if done.returncode != 0 and argv[-1] != "--scan":
        sys.exit(f"{' '.join(argv)} failed with {done.returncode}")
    return wall, cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program", nargs="?")
    parser.add_argument("-n", "--runs", type=int, default=31)
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    program = args.program or next(
        (p for p in (os.path.join(root, "build-bench", "qordex"), os.path.join(root, "build", "qordex"))
         if os.path.exists(p)), None)
    if program is None or not os.path.exists(program):
        sys.exit("no qordex program found: build it (cmake --build build) or name it")
    smartctl = shutil.which("smartctl") or shutil.which("smartctl", path="/usr/sbin:/sbin")
    if smartctl is None:
        print("smartctl is not installed (Debian package smartmontools): nothing to compare with")
        return 77

    with tempfile.TemporaryDirectory() as data:
        env = dict(os.environ, QORDEX_VIRTUAL_DRIVES="builtin", programdata=data)
        print(f"program: {program}\npeer: {smartctl}\nruns: {args.runs} pairs each, load {os.getloadavg()[0]:.1f}")
        print(f"{'command':<12}{'qordex ms':>11}{'peer ms':>10}{'ratio':>8}{'cpu ratio':>11}{'goal':>7}  result")
        for name, own, peer, goal in PAIRS:
            timed([program] + own, env)  # warm the page cache for both
            timed([smartctl] + peer, env)
            ours, theirs = [], []
            for _ in range(args.runs):
                ours.append(timed([program] + own, env))
                theirs.append(timed([smartctl] + peer, env))
            wall = statistics.median(w for w, _ in ours), statistics.median(w for w, _ in theirs)
            cpu = statistics.median(c for _, c in ours), statistics.median(c for _, c in theirs)
            ratio = wall[0] / wall[1]
            cpu_ratio = cpu[0] / cpu[1] if cpu[1] > 0 else float("nan")
            met = ratio <= goal
            print(f"{name:<12}{wall[0] * 1000:>11.2f}{wall[1] * 1000:>10.2f}{ratio:>8.2f}{cpu_ratio:>11.2f}"
                  f"{'<=' + str(goal):>7}  {'met' if met else 'MISSED'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
