#!/usr/bin/env python3
"""Times whole processes side by side: each round runs every command once, the order turned
round from one round to the next, so a drift in the machine falls on all of them alike. Prints
the median wall time and peak resident memory of each and the ratio of the first command to
each of the others, and appends one row per anchor to a table file.

  bench_pairs.py --runs N --measure TEXT [--table FILE] NAME=COMMAND NAME=COMMAND ...

The first NAME=COMMAND is ours; the others are its anchors. COMMAND is split as a shell would
split it, but no shell runs it. Exit status 2 or above from ours is an error and is reported.
"""

import argparse
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(argv, capture=False):
    out = subprocess.PIPE if capture else subprocess.DEVNULL
    # Standard error goes to a file, so a chatty program never waits on a full pipe.
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter_ns()
        proc = subprocess.Popen(argv, stdout=out, stderr=err)
        lines = 0
        if capture:
            for _ in proc.stdout:
                lines += 1
            proc.stdout.close()
        _, status, usage = os.wait4(proc.pid, 0)
        wall_ms = (time.perf_counter_ns() - start) / 1e6
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        message = err.read().decode(errors="replace")
    return wall_ms, usage.ru_maxrss, proc.returncode, lines, message


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--measure", required=True)
    parser.add_argument("--table")
    parser.add_argument("commands", nargs="+")
    args = parser.parse_args()

    named = []
    for c in args.commands:
        name, _, command = c.partition("=")
        named.append((name, shlex.split(command)))
    if len(named) < 2:
        sys.exit("bench_pairs.py: give ours and at least one anchor")

    # One untimed run each: the cache is warm, and the output lines say what was found.
    lines = {}
    for name, argv in named:
        _, _, code, count, err = run_once(argv, capture=True)
        lines[name] = count
        if code >= 2:
            sys.stdout.write(f"  {name} failed (exit {code}): {err.strip()}\n")

    walls = {name: [] for name, _ in named}
    peaks = {name: [] for name, _ in named}
    failures = 0
    for i in range(args.runs):
        order = named if i % 2 == 0 else list(reversed(named))
        for name, argv in order:
            wall, peak, code, _, _ = run_once(argv)
            walls[name].append(wall)
            peaks[name].append(peak)
            if name == named[0][0] and code >= 2:
                failures += 1

    ours = named[0][0]
    ours_ms = statistics.median(walls[ours])
    for name, _ in named:
        w = walls[name]
        sys.stdout.write(
            f"  {name:<28} median {statistics.median(w):9.1f} ms  (min {min(w):.1f}, "
            f"max {max(w):.1f}; {len(w)} runs)  peak {statistics.median(peaks[name]) / 1024:.1f} MiB"
            f"  {lines[name]} lines out\n")
    if failures:
        sys.stdout.write(f"  {ours}: {failures} of {args.runs} runs failed\n")
    rows = []
    for name, _ in named[1:]:
        anchor_ms = statistics.median(walls[name])
        ratio = ours_ms / anchor_ms if anchor_ms > 0 else float("nan")
        rows.append(f"{args.measure}\t{ours_ms:.1f} ms\t{name}\t{anchor_ms:.1f} ms\t{ratio:.2f}x\n")
    if args.table:
        with open(args.table, "a", encoding="utf-8") as table:
            table.writelines(rows)


if __name__ == "__main__":
    main()
