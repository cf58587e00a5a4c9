#!/usr/bin/env bash
# The start-up cost of the two links of quilbox: the Debian package's
# (against the system's shared C library, the release preset) and the wholly
# static one of the .tar.gz (release-static). Each job starts quilbox -l on
# an archive of ten small members RUNS times from one shell, so that the
# figure is the start and the listing, not the timer's own start; a job of
# the same loop around the shell's no-op shows what the loop costs, and an
# empty main() linked each way what the system's dynamic loader costs any
# program. Every job is pinned to the same core, side by side in one run
# (measure.py: interleaved rounds, medians); asserts nothing.
#
#   bash bench/archiver/startup_bench.sh [static-quilbox dynamic-quilbox] [rounds]
#
# Without the two programs it builds both presets' quilbox.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..
if [ $# -ge 2 ]; then
  static=$1 dynamic=$2
  shift 2
else
  for preset in release release-static; do
    cmake --preset "$preset" > /dev/null
    cmake --build --preset "$preset" -j "$(nproc)" --target quilbox > /dev/null
  done
  static=$root/build/release-static/archiver/frontend/quilbox
  dynamic=$root/build/release/archiver/frontend/quilbox
fi
rounds=${1:-15}
runs=200
bash "$root/scripts/setup.sh" python3 time
static=$(realpath "$static") dynamic=$(realpath "$dynamic")
file "$static" "$dynamic" | sed 's/, BuildID.*//'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for i in 0 1 2 3 4 5 6 7 8 9; do printf 'int f%d(void) { return %d; }\n' "$i" "$i" > "f$i.c"; done
"$static" -uq small.arc f*.c
[ "$("$dynamic" -lq small.arc)" = "$("$static" -lq small.arc)" ] || { echo "the two list the archive differently" >&2; exit 1; }
echo 'int main() { return 0; }' > empty.cpp
c++ -O2 -static empty.cpp -o empty-static
c++ -O2 empty.cpp -o empty-dynamic

core=$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')
loop="i=0; while [ \$i -lt $runs ]; do"
T=$'\t'
cat > jobs <<JOBS
loop alone${T}${T}taskset -c $core sh -c '$loop :; i=\$((i + 1)); done'
empty static${T}${T}taskset -c $core sh -c '$loop ./empty-static; i=\$((i + 1)); done'
empty dynamic${T}${T}taskset -c $core sh -c '$loop ./empty-dynamic; i=\$((i + 1)); done'
static -l${T}${T}taskset -c $core sh -c '$loop "$static" -l small.arc > /dev/null 2>&1; i=\$((i + 1)); done'
dynamic -l${T}${T}taskset -c $core sh -c '$loop "$dynamic" -l small.arc > /dev/null 2>&1; i=\$((i + 1)); done'
JOBS
uptime
python3 "$here/measure.py" "$rounds" < jobs > figures
uptime
echo
echo "medians of $rounds interleaved rounds of $runs starts each, on core $core; per start:"
awk -F'\t' -v runs="$runs" '
  { t[$1] = $2; printf "%-14s %8.1f us\n", $1, $2 / runs * 1e6 }
  END {
    printf "quilbox -l, dynamic / static: %.3f (with the loop), %.3f (the loop taken out)\n",
      t["dynamic -l"] / t["static -l"], (t["dynamic -l"] - t["loop alone"]) / (t["static -l"] - t["loop alone"])
    printf "the dynamic link adds %.1f us to quilbox -l and %.1f us to an empty main()\n",
      (t["dynamic -l"] - t["static -l"]) / runs * 1e6, (t["empty dynamic"] - t["empty static"]) / runs * 1e6
  }' figures
