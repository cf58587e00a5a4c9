#!/usr/bin/env bash
# How quilbox's commands scale with the number of members: -l of the whole
# archive and -x, -u, -t, -d and -v of one name, on archives of 500, 3,448
# (the most the quick update's directory holds) and 65,535 members (the most
# the count holds). Members are small C-like files, different in every file,
# so that the figures show the cost of the directory, not of the data.
# Side by side in one run (measure.py: interleaved rounds, medians, peak
# memory); asserts nothing.
#
#   [FLAGS=o] bash bench/archiver/commands_bench.sh [path/to/quilbox] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=${1:-$here/../../build/default/archiver/frontend/quilbox}
rounds=${2:-11}
flags=${FLAGS:-}   # extra option letters, e.g. FLAGS=o to store members uncompressed
bash "$here/../../scripts/setup.sh" python3 time
[ -x "$exe" ] || { echo "no quilbox at $exe (build the default preset first)" >&2; exit 1; }
exe=$(realpath "$exe")
sizes=(500 3448 65535)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir src

# Members of 40 to 200 bytes of C-like text, different in every file.
python3 - "${sizes[-1]}" <<'PY'
import random, sys
n = int(sys.argv[1])
rnd = random.Random(1992)
words = ["int", "char", "return", "if", "else", "while", "for", "static", "void", "count",
         "buffer", "length", "offset", "entry", "name", "size", "struct", "archive", "file"]
for i in range(n):
    text = "/* file %d */\n" % i
    target = rnd.randint(40, 200)
    while len(text) < target:
        text += "    " + " ".join(rnd.choice(words) for _ in range(rnd.randint(3, 9))) + ";\n"
    with open("src/f%05d.c" % i, "w") as f:
        f.write(text)
PY
(cd src && ls) > all.txt

# Each archive is built 500 names at a time (a run takes at most 511).
for n in "${sizes[@]}"; do
  head -n "$n" all.txt | split -l 500 - "part$n."
  for p in part$n.*; do
    sed 's|^|src/|' "$p" | "$exe" -uqnr$flags "base$n.arc" >/dev/null
  done
  echo "archive of $("$exe" -lq "base$n.arc" | wc -l) members: $(stat -c %s "base$n.arc") bytes"
done
# The one name: a member in the middle of the directory, changed on disk
# for the update commands. Each run works on a fresh copy of the archive.
T=$'\t'
: > jobs
echo "start of one job (no command)${T}${T}true" >> jobs
for n in "${sizes[@]}"; do
  one=$(sed -n "$((n / 2))p" all.txt)
  echo "    /* changed */" >> "src/$one"
  fresh="cp base$n.arc run.arc && rm -f $one"
  cat >> jobs <<EOF
$n -l${T}${T}'$exe' -lq base$n.arc > /dev/null
$n -x one${T}$fresh${T}'$exe' -xq run.arc $one > /dev/null
$n -u one${T}$fresh${T}'$exe' -uqn$flags run.arc src/$one > /dev/null
$n -t one${T}$fresh${T}'$exe' -tqn$flags run.arc src/$one > /dev/null
$n -d one${T}$fresh${T}'$exe' -dqn run.arc $one > /dev/null
$n -v one${T}$fresh${T}'$exe' -vqn run.arc $one renamed.c > /dev/null
EOF
done

uptime
python3 "$here/measure.py" "$rounds" < jobs > figures
uptime
echo
echo "medians of $rounds interleaved rounds; peak resident memory; the exit code"
awk -F'\t' '{ printf "%-32s %9.1f ms %8d KB   exit %d\n", $1, $2 * 1000, $3, $4 }' figures
