#!/usr/bin/env bash
# Times qbtool pack and extract against zip -1 and unzip, side by side in one
# run (bench/archiver/measure.py: interleaved rounds, medians, peak memory),
# every job pinned to the same cores, and prints the ratios, qbtool's time
# over the peer's.
#
#   [CORES=0-3] [BIG=1] bench/qbtool/pack_extract.sh [path/to/qbtool] [rounds]
#
# The jobs: a copy of /usr/include with its folders (or CORPUS_ROOT), packed
# and extracted whole; 500 of its files in one folder, packed with the folder
# given relatively and absolutely; 3,448 members of one name extracted
# against as many of names of their own (shared names cost no more). With BIG=1 also a tree of 65,535 small
# files, for the peak memory of pack and extract at the most members an
# archive holds. Nothing here asserts anything.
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
# The first 500 files of the walk, each under a name of its own.
python3 - "$work/tree" "$work/flat" <<'PY'
import os, shutil, sys
src, dst = sys.argv[1:3]
os.makedirs(dst)
n = 0
for root, dirs, names in os.walk(src):
    dirs.sort()
    for name in sorted(names):
        p = os.path.join(root, name)
        if n < 500 and os.path.isfile(p) and not os.path.islink(p):
            shutil.copyfile(p, os.path.join(dst, "%03d%s" % (n, name)))
            n += 1
PY
echo "tree: $(find "$work/tree" -type f | wc -l) files, $(du -sb "$work/tree" | cut -f1) bytes (from $src); flat: 500 files"
if [ "${BIG:-}" = 1 ]; then
  python3 "$here/small_files.py" "$work/big"
fi

# 3,448 members of one name, and as many of names of their own: 200 bytes
# each, stored, then the records and the trailer.
python3 - "$work/o" <<'PY'
import struct, sys
for label, name in (("shared", lambda i: b"x.c"), ("distinct", lambda i: b"x%05d.c" % i)):
    data, records = b"", b""
    for i in range(3448):
        body = (b"member %d\n" % i).ljust(200, b".")
        records += name(i).ljust(12, b"\0") + struct.pack("<HIB", len(body), len(data), 0)
        data += body
    with open("%s/%s.arc" % (sys.argv[1], label), "wb") as f:
        f.write(data + records + struct.pack("<H", 3448) + b"\x01\x0412")
PY

pin="taskset -c $cores"
cd "$work"
# The archives the extract jobs read, made once.
$pin "$qbt" pack --no-backup o/tree.arc tree > /dev/null || true
zip -1 -r -q o/tree.zip tree
[ "${BIG:-}" = 1 ] && { "$qbt" pack o/big.arc big > /dev/null; zip -1 -r -q o/big.zip big; }

T=$'\t'
uptime
python3 "$here/../archiver/measure.py" "$rounds" > "$work/figures" <<EOF
pack tree${T}rm -f o/p.arc${T}$pin '$qbt' pack --no-backup o/p.arc tree > /dev/null
zip -1 -r tree${T}rm -f o/p.zip${T}$pin zip -1 -r -q o/p.zip tree
extract tree${T}rm -rf x${T}$pin '$qbt' extract -d x o/tree.arc > /dev/null
unzip -d tree${T}rm -rf x${T}$pin unzip -q -d x o/tree.zip
pack 500 relative${T}rm -f o/f.arc${T}$pin '$qbt' pack --no-backup o/f.arc flat > /dev/null
pack 500 absolute${T}rm -f o/f.arc${T}$pin '$qbt' pack --no-backup '$work/o/f.arc' '$work/flat' > /dev/null
zip -1 500${T}rm -f o/f.zip${T}$pin zip -1 -r -q o/f.zip flat
extract 3448 shared${T}rm -rf x${T}$pin '$qbt' extract -d x o/shared.arc > /dev/null
extract 3448 distinct${T}rm -rf x${T}$pin '$qbt' extract -d x o/distinct.arc > /dev/null
$(if [ "${BIG:-}" = 1 ]; then cat <<JOBS
pack 65535${T}rm -f o/b.arc${T}$pin '$qbt' pack --no-backup o/b.arc big > /dev/null
zip -1 65535${T}rm -f o/b.zip${T}$pin zip -1 -r -q o/b.zip big
extract 65535${T}rm -rf x${T}$pin '$qbt' extract -d x o/big.arc > /dev/null
unzip 65535${T}rm -rf x${T}$pin unzip -q -d x o/big.zip
JOBS
fi)
EOF
uptime
awk -F'\t' '$4 > 1 { print "warning: " $1 " ended with exit code " $4 }' "$work/figures"

ROW_WIDTH=21
PEER_WIDTH=21
. "$here/../archiver/figures.sh"
echo
echo "medians of $rounds interleaved rounds on cores $cores; peak resident memory of the largest process"
row "pack tree" "zip -1 -r tree"
row "extract tree" "unzip -d tree"
row "pack 500 relative" "zip -1 500"
row "pack 500 absolute" "zip -1 500"
row "extract 3448 shared" "extract 3448 distinct"
if [ "${BIG:-}" = 1 ]; then
  row "pack 65535" "zip -1 65535"
  row "extract 65535" "unzip 65535"
fi
