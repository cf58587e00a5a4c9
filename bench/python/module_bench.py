#!/usr/bin/env python3
"""Times the quilbox module against zipfile in one process, side by side:
every round runs each job once, the first round in the order given and each
later one in an order of its own (shuffled, the round as the seed), so that
a change in the machine's load touches them all alike. Prints each job's
median over the rounds and the ratios, quilbox's time over zipfile's.

    module_bench.py TREE ZIP WORK ROUNDS

TREE is a folder, ZIP the archive zip -1 -r made of it, WORK a folder for the
archives written. The jobs:
  read     every file member read whole: quilbox from the archive the
           module wrote of TREE, zipfile from ZIP;
  write    TREE written into a new archive: quilbox's write of the folder,
           zipfile's write of each path os.walk finds (ZIP_DEFLATED, level 1);
  read in 4 threads  quilbox's read with the members dealt out to 4
           threads, each with the archive open on its own (the figure
           shows whether reads run side by side);
  1-byte   read of a 1-byte member, the median per call of runs of CALLS
           calls (what the module's call costs beside the work).
Nothing here asserts anything.
"""
import os
import random
import statistics
import sys
import threading
import time
import timeit
import zipfile

import quilbox

CALLS = 20000


def read_quilbox(path):
    with quilbox.open(path) as a:
        names = [i.path for i in a.infolist() if not i.is_dir]
        for n in names:
            a.read(n)
    return len(names)


def read_quilbox_threads(path, threads=4):
    """Every file member read, the members dealt out to threads, each with
    the archive open on its own (one open archive serves one call at a
    time): reads release the interpreter's lock."""
    with quilbox.open(path) as a:
        names = [i.path for i in a.infolist() if not i.is_dir]

    def work(part):
        with quilbox.open(path) as mine:
            for n in part:
                mine.read(n)

    workers = [threading.Thread(target=work, args=(names[k::threads],)) for k in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()


def read_zipfile(path):
    with zipfile.ZipFile(path) as z:
        names = [i.filename for i in z.infolist() if not i.is_dir()]
        for n in names:
            z.read(n)
    return len(names)


def write_quilbox(tree, out):
    with quilbox.open(out, "w") as a:
        a.write(tree, os.path.basename(tree))


def write_zipfile(tree, out):
    """The folders and files of the tree; zipfile stores no symbolic link
    (it follows them), so those are left out."""
    top = os.path.dirname(tree)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for folder, dirs, files in os.walk(tree):
            for name in sorted(dirs) + sorted(files):
                p = os.path.join(folder, name)
                if not os.path.islink(p):
                    z.write(p, os.path.relpath(p, top))


def per_call_seconds(path):
    """The median over five runs of CALLS reads of a 1-byte member."""
    with quilbox.open(path) as a:
        runs = timeit.repeat(lambda: a.read("one"), number=CALLS, repeat=5)
    return statistics.median(runs) / CALLS


def main():
    tree, zip_path, work, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    arc = os.path.join(work, "tree.arc")
    one = os.path.join(work, "one.arc")
    write_quilbox(tree, arc)
    with quilbox.open(one, "w") as a:
        a.writestr("one", b"x")
    print(f"read: {read_quilbox(arc)} members through quilbox, {read_zipfile(zip_path)} through zipfile; "
          f"archives of {os.path.getsize(arc)} and {os.path.getsize(zip_path)} bytes")

    def fresh(p):
        if os.path.exists(p):
            os.remove(p)
        return p

    def timed(job):
        start = time.perf_counter()
        job()
        return time.perf_counter() - start

    # Each job gives the seconds it is judged by.
    jobs = [
        ("read quilbox", lambda: timed(lambda: read_quilbox(arc))),
        ("read zipfile", lambda: timed(lambda: read_zipfile(zip_path))),
        ("read quilbox 4 threads", lambda: timed(lambda: read_quilbox_threads(arc))),
        ("write quilbox", lambda: timed(lambda: write_quilbox(tree, fresh(os.path.join(work, "w.arc"))))),
        ("write zipfile", lambda: timed(lambda: write_zipfile(tree, fresh(os.path.join(work, "w.zip"))))),
        ("1-byte read", lambda: per_call_seconds(one)),
    ]
    times = {label: [] for label, _ in jobs}
    for r in range(rounds):
        order = list(jobs)
        if r > 0:
            random.Random(r).shuffle(order)
        for label, job in order:
            times[label].append(job())
    med = {label: statistics.median(v) for label, v in times.items()}
    print(f"medians of {rounds} interleaved rounds")
    for what in ("read", "write"):
        q, z = med[f"{what} quilbox"], med[f"{what} zipfile"]
        print(f"{what:6s} quilbox {q:8.3f} s   zipfile {z:8.3f} s   ratio {q / z:.2f}")
    q = med["read quilbox 4 threads"]
    print(f"read in 4 threads, an archive open in each: {q:8.3f} s, {med['read quilbox'] / q:.2f}x faster than one")
    print(f"1-byte read: {med['1-byte read'] * 1e6:.2f} us a call (median of {rounds} rounds of 5 x {CALLS} calls)")


main()
