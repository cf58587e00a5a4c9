#!/usr/bin/env bash
# What the workers pay within one run: one quilbox -u and one -t of 500 files
# on four cores against the same run on one of them. The files are real
# headers (regular files of 1 to 43,687 bytes below /usr/include, in the
# order of a walk), named f000_ab.h to f499_ab.h and given on standard input.
# Side by side in one run (measure.py: interleaved rounds, medians, peak
# memory); each job is pinned with taskset, the one-core job to the first of
# the four cores. Prints the ratio of four cores to one, and the load before
# and after.
#
#   [CORES=4-7] [BEFORE=path/to/quilbox] bench/archiver/cores.sh [path/to/quilbox] [rounds]
#
# With BEFORE, a second build runs the same jobs in the same rounds and its
# ratios are printed too. Nothing here asserts anything.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
qb=${1:-$here/../../build/default/archiver/frontend/quilbox}
rounds=${2:-21}
cores=${CORES:-4-7}
one=$(echo "$cores" | sed 's/[,-].*//')
src=${CORPUS_ROOT:-/usr/include}
bash "$here/../../scripts/setup.sh" python3 time
[ -x "$qb" ] || { echo "no quilbox at $qb (build the default preset first)" >&2; exit 1; }
qb=$(realpath "$qb")
before=${BEFORE:-}
[ -z "$before" ] || before=$(realpath "$before")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"

python3 "$here/headers_500.py" "$src" "$work/files" f%03d_ab.h
(cd "$work/files" && ls) > "$work/names.txt"
echo "500 files, $(cat "$work"/files/* | wc -c) bytes (from $src); four cores $cores, one core $one"

T=$'\t'
jobs() {  # jobs LABEL QUILBOX
  for c in u t; do
    for n in 4 1; do
      [ "$n" = 4 ] && on=$cores || on=$one
      echo "$1-$c $n${T}rm -f '$work/$1$c$n.arc'${T}cd '$work/files' && taskset -c $on '$2' -${c}qrn '$work/$1$c$n.arc' < '$work/names.txt' > /dev/null"
    done
  done
}
{
  jobs qb "$qb"
  [ -z "$before" ] || jobs before "$before"
} > "$work/jobs"

echo "load before: $(uptime)"
python3 "$here/measure.py" "$rounds" < "$work/jobs" > "$work/figures"
echo "load after:  $(uptime)"
awk -F'\t' '$4 != 0 { print "warning: " $1 " ended with exit code " $4 }' "$work/figures"
for c in u t; do
  cmp -s "$work/qb${c}4.arc" "$work/qb${c}1.arc" || echo "warning: the -$c archives of four cores and one differ"
done

. "$here/figures.sh"
echo
echo "medians of $rounds interleaved rounds; peak resident memory of the largest process"
ROW_WIDTH=12 PEER_WIDTH=12
for label in qb ${before:+before}; do
  for c in u t; do
    row "$label-$c 4" "$label-$c 1"
  done
done
