#!/usr/bin/env bash
# Names in capitals against the same names in lower case: one quilbox -u and
# one -t of 500 files named F000_AB.H to F499_AB.H, and of the same files
# named f000_ab.h to f499_ab.h, each folder given by its names on standard
# input (which quilbox lowers). The files are real headers (regular files of
# 1 to 43,687 bytes below /usr/include, in the order of a walk). Side by side
# in one run (measure.py: interleaved rounds, medians, peak memory), every
# job pinned to the same cores; prints the ratio of capitals to lower case.
#
#   [CORES=0-3] [BEFORE=path/to/quilbox] bench/archiver/mixed_case.sh [path/to/quilbox] [rounds]
#
# With BEFORE, a second build runs the same four jobs in the same rounds and
# its ratios are printed too. Nothing here asserts anything.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
qb=${1:-$here/../../build/default/archiver/frontend/quilbox}
rounds=${2:-11}
cores=${CORES:-0-3}
src=${CORPUS_ROOT:-/usr/include}
bash "$here/../../scripts/setup.sh" python3 time
[ -x "$qb" ] || { echo "no quilbox at $qb (build the default preset first)" >&2; exit 1; }
qb=$(realpath "$qb")
before=${BEFORE:-}
[ -z "$before" ] || before=$(realpath "$before")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/upper" "$work/lower"

python3 "$here/headers_500.py" "$src" "$work/upper" F%03d_AB.H "$work/lower" f%03d_ab.h
(cd "$work/upper" && ls) > "$work/upper.txt"
(cd "$work/lower" && ls) > "$work/lower.txt"
echo "500 files, $(cat "$work"/lower/* | wc -c) bytes (from $src); jobs pinned to cores $cores"

T=$'\t'
jobs() {  # jobs LABEL QUILBOX
  for c in u t; do
    for f in upper lower; do
      echo "$1-$c $f${T}rm -f '$work/$1$c$f.arc'${T}cd '$work/$f' && '$2' -${c}qrn '$work/$1$c$f.arc' < '$work/$f.txt' > /dev/null"
    done
  done
}
{
  jobs qb "$qb"
  [ -z "$before" ] || jobs before "$before"
} > "$work/jobs"

echo "load before: $(uptime)"
taskset -c "$cores" python3 "$here/measure.py" "$rounds" < "$work/jobs" > "$work/figures"
echo "load after:  $(uptime)"
awk -F'\t' '$4 != 0 { print "warning: " $1 " ended with exit code " $4 }' "$work/figures"
for c in u t; do
  cmp -s "$work/qb${c}upper.arc" "$work/qb${c}lower.arc" || echo "warning: the -$c archives of the two folders differ"
done

. "$here/figures.sh"
echo
echo "medians of $rounds interleaved rounds; peak resident memory of the largest process"
ROW_WIDTH=16 PEER_WIDTH=16
for label in qb ${before:+before}; do
  for c in u t; do
    row "$label-$c upper" "$label-$c lower"
  done
done
