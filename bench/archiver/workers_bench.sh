#!/usr/bin/env bash
# Whole-tree runs of quilbox -u, -t and -x by two builds side by side, in
# interleaved rounds over the corpus (in runs of at most 500 names, as a tree
# takes them), with the peak memory of an update of 511 files. Prints the
# medians and the ratios, and compares what both leave: every archive and
# every extracted file must be the same bytes.
#
#   bench/archiver/workers_bench.sh [before-quilbox|one-core] [after-quilbox] [rounds]
#
# "one-core" (the default) runs the after build limited to one core, where it
# reads nothing ahead and works as a one-thread program. Nothing here asserts
# anything; a difference in the bytes is printed and ends the script with 1.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
after=$(realpath "${2:-$here/../../build/default/archiver/frontend/quilbox}")
before=${1:-one-core}
rounds=${3:-5}
src=${CORPUS_ROOT:-/usr/include}
[ -x "$after" ] || { echo "no quilbox at $after (build the default preset first)" >&2; exit 1; }
if [ "$before" = one-core ]; then
  core=$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')
  a_run=(taskset -c "$core" "$after")
  before_label="one core"
else
  a_run=("$(realpath "$before")")
  before_label=$before
fi
b_run=("$after")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/corpus.sh"
make_corpus "$src" "$work/corpus"
cd "$work/corpus"
find . -type f | sed 's|^\./||' | sort > "$work/all.txt"
split -l 500 -d -a 3 "$work/all.txt" "$work/run."
head -n 511 "$work/all.txt" > "$work/511.txt"
echo "corpus: $(wc -l < "$work/all.txt") files, $(find . -type f -printf '%s\n' | awk '{ s += $1 } END { print s }') bytes (from $src)"
echo "before: $before_label; after: $after; $(nproc) cores; load at the start:$(uptime | sed 's/.*load average//')"

now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# whole SIDE CMD: the corpus run by run into $work/SIDE.u.arc (CMD u), or
# each run into an archive of its own under $work/SIDE.t (CMD t: the quick
# update holds at most 3,448 records in memory), or every member of
# $work/SIDE.u.arc extracted into $work/SIDE.out (CMD x). Prints the seconds
# it took.
whole() {
  local side=$1 cmd=$2 t0 t1 r
  local -n run_of=${side}_run
  case $cmd in
  u) rm -f "$work/$side.u.arc" "$work/$side.u.bak" ;;
  t) rm -rf "$work/$side.t"; mkdir "$work/$side.t" ;;
  x) rm -rf "$work/$side.out"; mkdir "$work/$side.out" ;;
  esac
  t0=$(now)
  case $cmd in
  u) for r in "$work"/run.*; do "${run_of[@]}" -uqrn "$work/$side.u.arc" < "$r" > /dev/null; done ;;
  t) for r in "$work"/run.*; do "${run_of[@]}" -tqrn "$work/$side.t/${r##*.}.arc" < "$r" > /dev/null; done ;;
  x) for r in "$work"/xrun.*; do (cd "$work/$side.out" && "${run_of[@]}" -xqr "$work/$side.u.arc" < "$r"); done ;;
  esac
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }'
}

# The members to extract: those of the update's archive, in runs of 500.
whole a u > /dev/null
"$after" -lq "$work/a.u.arc" | sort -u > "$work/members"
split -l 500 -d -a 3 "$work/members" "$work/xrun."

# Within a round x reads the archive u has just built.
for ((i = 0; i < rounds; i++)); do
  for cmd in t u x; do
    for side in a b; do whole "$side" "$cmd" >> "$work/times.$side.$cmd"; done
  done
done
echo "load at the end:$(uptime | sed 's/.*load average//')"
echo
echo "whole tree, median of $rounds interleaved rounds (seconds):"
for cmd in u t x; do
  ta=$(median < "$work/times.a.$cmd")
  tb=$(median < "$work/times.b.$cmd")
  echo "  -$cmd   before ${ta}   after ${tb}   after/before $(ratio "$tb" "$ta")   speed-up $(ratio "$ta" "$tb")"
done

peak() {
  local -n run_of=${1}_run
  rm -f "$work/p.arc" "$work/p.bak"
  /usr/bin/time -f %M "${run_of[@]}" -uqrn "$work/p.arc" < "$work/511.txt" 2>&1 >/dev/null | tail -1
}
echo "peak memory of an update of 511 files: before $(peak a) KB, after $(peak b) KB"

same=yes
cmp -s "$work/a.u.arc" "$work/b.u.arc" || { echo "the -u archives differ"; same=no; }
diff -r -q "$work/a.t" "$work/b.t" > /dev/null || { echo "the -t archives differ"; same=no; }
diff -r -q "$work/a.out" "$work/b.out" > /dev/null || { echo "the extracted files differ"; same=no; }
echo "archives of -u and -t ($(ls "$work/b.t" | wc -l)) and the $(find "$work/b.out" -type f | wc -l) extracted files the same bytes: $same"
[ "$same" = yes ]
