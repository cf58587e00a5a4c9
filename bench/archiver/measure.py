#!/usr/bin/env python3
"""Times shell commands side by side: every round runs each job once, so that
a change in the machine's load touches all of them alike, the first round in
the order given and each later one in an order of its own (shuffled, with the
round as the seed), so that no job always follows the same one (a job pays
for what the one before it left the system to do).
Prints, per job, the median wall time over the rounds and the peak resident
memory of the job's processes (the largest one of the job, over all rounds),
as GNU time reports it. (A child of this program would inherit
the interpreter's own peak across its exec; one of GNU time's does not.)

    measure.py ROUNDS < jobs

One job a line, three fields separated by tabs: a label, a setup command run
untimed before each timed run (may be empty), and the timed command. Both run
under /bin/sh with the working directory of this program; a setup that
fails stops the measurement. Before each timed run everything written so far
is put on disk (sync), so that a job that syncs its own output never waits
for what an earlier job or its setup left to write.

Output: one line a job, "label TAB seconds TAB peak_kb TAB exit code" (the
timed command's exit code in the last round).
"""
import random
import statistics
import subprocess
import sys
import tempfile
import time


def timed_run(command, memory_file):
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", memory_file, "sh", "-c", command])
    elapsed = time.perf_counter() - start
    with open(memory_file) as f:
        return elapsed, int(f.read().split()[-1]), done.returncode


def main():
    rounds = int(sys.argv[1])
    jobs = []
    for line in sys.stdin:
        line = line.rstrip("\n")
        if line:
            label, setup, command = line.split("\t")
            jobs.append((label, setup, command))
    times = {label: [] for label, _, _ in jobs}
    peaks = {label: 0 for label, _, _ in jobs}
    codes = {}
    memory_file = tempfile.NamedTemporaryFile(prefix="measure.").name
    for r in range(rounds):
        order = list(jobs)
        if r > 0:
            random.Random(r).shuffle(order)
        for label, setup, command in order:
            if setup:
                subprocess.run(["sh", "-c", setup], check=True)
            subprocess.run(["sync"], check=True)
            seconds, peak_kb, codes[label] = timed_run(command, memory_file)
            times[label].append(seconds)
            peaks[label] = max(peaks[label], peak_kb)
    for label, _, _ in jobs:
        print(f"{label}\t{statistics.median(times[label]):.5f}\t{peaks[label]}\t{codes[label]}")
    subprocess.run(["rm", "-f", memory_file])


main()
