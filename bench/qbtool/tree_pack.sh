#!/usr/bin/env bash
# Times qbtool pack with the tree index against zip -1 -r, side by side in
# one run (bench/archiver/measure.py: interleaved rounds, medians, peak
# memory), every job pinned to the same cores, and prints the ratios,
# qbtool's time over the peer's.
#
#   [CORES=0-3] bench/qbtool/tree_pack.sh [path/to/qbtool] [rounds]
#
# The jobs: a copy of /usr/include with its folders and links (or
# CORPUS_ROOT), large files included; a tree of 65,535 small files in 256
# folders; and the pack of each tree over its own archive, unchanged,
# against a fresh pack of it. Nothing here asserts anything.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
qbt=$(realpath "${1:-$here/../../build/default/qbtool/qbtool}")
rounds=${2:-5}
cores=${CORES:-0-3}
src=${CORPUS_ROOT:-/usr/include}
bash "$here/../../scripts/setup.sh" zip python3 time
[ -x "$qbt" ] || { echo "no qbtool at $qbt (build the default preset first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/o"
cp -a "$src" "$work/tree"
python3 "$here/small_files.py" "$work/big"
echo "tree: $(find "$work/tree" -type f | wc -l) files, $(find "$work/tree" -type l | wc -l) links," \
  "$(du -sb "$work/tree" | cut -f1) bytes (from $src); big: 65,535 files in 256 folders"

pin="taskset -c $cores"
cd "$work"
# The archives the unchanged packs go over, made once; each run over one
# leaves it as it is. 65,535 files and the index do not fit the 65,535
# members of an archive: the last files are named as left out (exit 1).
$pin "$qbt" pack -q --no-backup o/tree.arc tree
$pin "$qbt" pack -q --no-backup o/big.arc big > /dev/null || [ $? = 1 ]

T=$'\t'
uptime
python3 "$here/../archiver/measure.py" "$rounds" > "$work/figures" <<EOF
pack tree${T}rm -f o/p.arc${T}$pin '$qbt' pack -q --no-backup o/p.arc tree
zip -1 -r tree${T}rm -f o/p.zip${T}$pin zip -1 -r -q -y o/p.zip tree
pack tree unchanged${T}${T}$pin '$qbt' pack -q --no-backup o/tree.arc tree
pack 65535${T}rm -f o/b.arc${T}$pin '$qbt' pack -q --no-backup o/b.arc big > /dev/null
zip -1 -r 65535${T}rm -f o/b.zip${T}$pin zip -1 -r -q o/b.zip big
pack 65535 unchanged${T}${T}$pin '$qbt' pack -q --no-backup o/big.arc big > /dev/null
EOF
uptime
awk -F'\t' '$4 > 1 { print "warning: " $1 " ended with exit code " $4 }' "$work/figures"

ROW_WIDTH=21
PEER_WIDTH=21
. "$here/../archiver/figures.sh"
echo
echo "medians of $rounds interleaved rounds on cores $cores; peak resident memory of the largest process"
row "pack tree" "zip -1 -r tree"
row "pack 65535" "zip -1 -r 65535"
row "pack tree unchanged" "pack tree"
row "pack 65535 unchanged" "pack 65535"
