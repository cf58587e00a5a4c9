#!/usr/bin/env python3
"""The 500 files of the quilbox benchmarks that take one folder of real
headers: the first 500 regular files of 1 to 43,687 bytes below SRC, in the
order of a sorted walk, copied into each FOLDER under PATTERN % i (i from 0).

    headers_500.py SRC FOLDER PATTERN [FOLDER PATTERN ...]
"""
import os
import shutil
import sys


def picked(src, count=500):
    out = []
    for root, dirs, names in os.walk(src):
        dirs.sort()
        for n in sorted(names):
            p = os.path.join(root, n)
            if not os.path.islink(p) and os.path.isfile(p) and 0 < os.path.getsize(p) < 43688:
                out.append(p)
                if len(out) == count:
                    return out
    return out


def main():
    src, pairs = sys.argv[1], sys.argv[2:]
    files = picked(src)
    for folder, pattern in zip(pairs[0::2], pairs[1::2]):
        for i, p in enumerate(files):
            shutil.copyfile(p, os.path.join(folder, pattern % i))


main()
