#!/usr/bin/env bash
# Times qbtool extract (the tree given back) and test (every byte checked)
# of archives with a tree index against unzip -d and unzip -t of zip -1
# archives of the same trees, side by side in one run (bench/archiver/
# measure.py: interleaved rounds, medians, peak memory), every job pinned to
# the same cores, and prints the ratios, qbtool's time over the peer's.
#
#   [CORES=0-3] bench/qbtool/tree_read.sh [path/to/qbtool] [rounds]
#
# The trees: a copy of /usr/include (or CORPUS_ROOT), large files included,
# and 65,535 small files in 256 folders. Both archives are made once by
# qbtool pack; the extracts write into a fresh folder each round. After the
# rounds, the extracted /usr/include is compared with the copy: diff -r,
# and every path's mode and time in nanoseconds. Nothing here asserts
# anything.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
qbt=$(realpath "${1:-$here/../../build/default/qbtool/qbtool}")
rounds=${2:-5}
cores=${CORES:-0-3}
src=${CORPUS_ROOT:-/usr/include}
bash "$here/../../scripts/setup.sh" zip unzip python3 time
[ -x "$qbt" ] || { echo "no qbtool at $qbt (build the default preset first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/o"
cp -a "$src" "$work/tree"
python3 "$here/small_files.py" "$work/small"
echo "tree: $(find "$work/tree" -type f | wc -l) files, $(du -sb "$work/tree" | cut -f1) bytes (from $src);" \
  "small: 65,535 files in 256 folders"

pin="taskset -c $cores"
cd "$work"
for t in tree small; do
  "$qbt" pack -q --no-backup "o/$t.arc" "$t" > /dev/null || echo "note: pack of $t ended with $?"
  zip -1 -r -q -y "o/$t.zip" "$t"
done

T=$'\t'
uptime
python3 "$here/../archiver/measure.py" "$rounds" > "$work/figures" <<JOBS
extract tree${T}rm -rf x${T}$pin '$qbt' extract -d x o/tree.arc > /dev/null
unzip -d tree${T}rm -rf x${T}$pin unzip -q -d x o/tree.zip
test tree${T}${T}$pin '$qbt' test o/tree.arc > /dev/null
unzip -t tree${T}${T}$pin unzip -qq -t o/tree.zip
extract small${T}rm -rf x${T}$pin '$qbt' extract -d x o/small.arc > /dev/null
unzip -d small${T}rm -rf x${T}$pin unzip -q -d x o/small.zip
test small${T}${T}$pin '$qbt' test o/small.arc > /dev/null
unzip -t small${T}${T}$pin unzip -qq -t o/small.zip
JOBS
uptime
awk -F'\t' '$4 > 1 { print "warning: " $1 " ended with exit code " $4 }' "$work/figures"
rm -rf x
"$qbt" extract -d x o/tree.arc > /dev/null || echo "note: extract of tree ended with $?"
if diff -r --no-dereference tree x/tree > /dev/null; then echo "extract tree: diff -r finds nothing"
else echo "extract tree: diff -r finds differences"; fi
(cd tree && find . -printf '%p %y %m %T@\n' | sort) > want.txt
(cd x/tree && find . -printf '%p %y %m %T@\n' | sort) > got.txt
if cmp -s want.txt got.txt; then echo "extract tree: every kind, mode and time (ns) equal"
else echo "extract tree: $(diff want.txt got.txt | grep -c '^<') paths differ in kind, mode or time"; fi

ROW_WIDTH=15
PEER_WIDTH=15
. "$here/../archiver/figures.sh"
echo
echo "medians of $rounds interleaved rounds on cores $cores; peak resident memory of the largest process"
row "extract tree" "unzip -d tree"
row "test tree" "unzip -t tree"
row "extract small" "unzip -d small"
row "test small" "unzip -t small"
