#!/usr/bin/env bash
# Times the C interface's reads and writes (bench/capi/capi_bench.c) against
# Python's zipfile on zip archives of the same tree, side by side in one run
# (bench/archiver/measure.py: interleaved rounds, medians, peak memory),
# every job pinned to the same cores, and prints the ratios, quilbox's time
# over zipfile's:
#   - every file of a copy of /usr/include (or CORPUS_ROOT) read, against
#     zipfile reading every member of zip -1 -r's archive of it;
#   - the tree written as a new archive, against zipfile writing it with
#     ZIP_DEFLATED at level 1;
#   - one read of a 1-byte file, the archive open (its path looked up and
#     its bytes read into a buffer), in microseconds, against zipfile.read of
#     a 1-byte member.
#
#   [CORES=0-3] bench/capi/read_bench.sh [path/to/capi_bench] [rounds]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=$(realpath "${1:-$here/../../build/default/bench/capi/capi_bench}")
rounds=${2:-5}
cores=${CORES:-0-3}
src=${CORPUS_ROOT:-/usr/include}
bash "$here/../../scripts/setup.sh" zip python3 time
[ -x "$bench" ] || { echo "no capi_bench at $bench (build the default preset first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$src" "$work/tree"
mkdir "$work/one"
printf x > "$work/one/a.txt"
echo "tree: $(find "$work/tree" -type f | wc -l) files, $(du -sb "$work/tree" | cut -f1) bytes (from $src)"
cd "$work"
"$bench" write tree.arc tree
"$bench" write one.arc one
zip -1 -r -q -y tree.zip tree
zip -1 -q one.zip one/a.txt
cat > zip_read.py <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(sum(len(z.read(i)) for i in z.infolist() if not i.is_dir()), "bytes")
PY
cat > zip_write.py <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for folder, dirs, files in os.walk(sys.argv[2]):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                z.write(path)
PY
cat > zip_one.py <<'PY'
import sys, time, zipfile
z = zipfile.ZipFile(sys.argv[1])
n = int(sys.argv[3])
start = time.perf_counter()
for _ in range(n):
    z.read(sys.argv[2])
print("%.3f us a read" % ((time.perf_counter() - start) / n * 1e6))
PY

pin="taskset -c $cores"
T=$'\t'
uptime
python3 "$here/../archiver/measure.py" "$rounds" > figures <<JOBS
read quilbox${T}${T}$pin '$bench' all tree.arc > /dev/null
read zipfile${T}${T}$pin python3 zip_read.py tree.zip > /dev/null
write quilbox${T}rm -f w.arc${T}$pin '$bench' write w.arc tree
write zipfile${T}rm -f w.zip${T}$pin python3 zip_write.py w.zip tree
JOBS
# The one-byte reads: each program times its own loop, in alternate rounds.
for r in $(seq "$rounds"); do
  $pin "$bench" one one.arc one/a.txt 200000 | cut -d' ' -f1 >> one_quilbox
  $pin python3 zip_one.py one.zip one/a.txt 200000 | cut -d' ' -f1 >> one_zipfile
done
uptime
awk -F'\t' '$4 != 0 { print "warning: " $1 " ended with exit code " $4 }' figures
echo "read: quilbox $("$bench" all tree.arc), zipfile $(python3 zip_read.py tree.zip)"

ROW_WIDTH=15
PEER_WIDTH=15
. "$here/../archiver/figures.sh"
echo
echo "medians of $rounds interleaved rounds on cores $cores; peak resident memory of the largest process"
row "read quilbox" "read zipfile"
row "write quilbox" "write zipfile"
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
q=$(median one_quilbox)
z=$(median one_zipfile)
echo "one 1-byte read: quilbox $q us, zipfile $z us, ratio $(awk -v q="$q" -v z="$z" 'BEGIN { printf "%.2f", q / z }')"
