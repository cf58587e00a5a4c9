#!/usr/bin/env bash
# Times quilbox's in-place and rebuilding commands on an archive of 2,000
# source-like members: a quick update (-t) of 200 changed files against an
# update (-u) of the same files, and a delete (-d) of 100 members. Prints
# the figures; asserts nothing.
#
#   [RUNS=5] [FLAGS=o] bash bench/archiver/commands_bench.sh [path/to/quilbox] [members] [changed] [deleted]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=${1:-$root/build/default/archiver/frontend/quilbox}
members=${2:-2000}
changed=${3:-200}
deleted=${4:-100}
runs=${RUNS:-5}
flags=${FLAGS:-}   # extra option letters, e.g. FLAGS=o to store members uncompressed
bash "$root/scripts/setup.sh" python3
[ -x "$exe" ] || { echo "no quilbox at $exe (build the default preset first)" >&2; exit 1; }
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir src

# Members of 1 to 6 KB of C-like text, different in every file.
python3 - "$members" <<'PY'
import random, sys
n = int(sys.argv[1])
rnd = random.Random(1992)
words = ["int", "char", "return", "if", "else", "while", "for", "static", "void", "count",
         "buffer", "length", "offset", "entry", "name", "size", "struct", "archive", "file"]
for i in range(n):
    lines = []
    target = rnd.randint(1024, 6144)
    size = 0
    while size < target:
        line = "    " + " ".join(rnd.choice(words) for _ in range(rnd.randint(3, 9))) + ";\n"
        lines.append(line)
        size += len(line)
    with open("src/f%05d.c" % i, "w") as f:
        f.write("/* file %d */\n" % i + "".join(lines))
PY

# The archive is built 500 names at a time (a run takes at most 511).
(cd src && ls) > all.txt
split -l 500 all.txt part.
for p in part.*; do
  sed 's|^|src/|' "$p" | "$exe" -tqnr$flags base.arc >/dev/null
done
"$exe" -lq base.arc | wc -l | xargs echo "members in the archive:"
ls -l base.arc | awk '{print "archive bytes:", $5}'

# Change every tenth file (one line more), and pick members to delete.
step=$((members / changed))
: > changed.txt
for ((i = 0; i < members && $(wc -l < changed.txt) < changed; i += step)); do
  f=$(printf 'src/f%05d.c' "$i")
  echo "    /* changed */" >> "$f"
  echo "$f" >> changed.txt
done
step=$((members / deleted))
: > deleted.txt
for ((i = 1; i < members && $(wc -l < deleted.txt) < deleted; i += step)); do
  printf 'f%05d.c\n' "$i" >> deleted.txt
done

# Best of $runs: each run works on a fresh copy of the archive.
time_best() {
  local label=$1; shift
  local best=""
  for ((r = 0; r < runs; r++)); do
    cp base.arc run.arc
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    local ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  printf '%-44s %6d ms (best of %d)\n' "$label" "$best" "$runs"
}

time_best "quick update (-t) of $(wc -l < changed.txt) changed files" sh -c "\"$exe\" -tqnr$flags run.arc < changed.txt"
time_best "update (-u) of the same files" sh -c "\"$exe\" -uqnr$flags run.arc < changed.txt"
time_best "delete (-d) of $(wc -l < deleted.txt) members" sh -c "\"$exe\" -dqnr run.arc < deleted.txt"
