#!/usr/bin/env bash
# Times the Python module quilbox against zipfile on a copy of /usr/include
# (or CORPUS_ROOT): every file member read, the tree written, and the call
# overhead of a 1-byte read (module_bench.py, in one process: interleaved
# rounds, medians), the process pinned to CORES. zipfile reads the archive
# zip -1 -r makes of the same copy. The load is shown before and after.
#
#   [CORES=0-3] bench/python/module_bench.sh [build folder] [rounds]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../../build/default}")
rounds=${2:-5}
cores=${CORES:-0-3}
src=${CORPUS_ROOT:-/usr/include}
bash "$here/../../scripts/setup.sh" zip python3
[ -d "$build/python/quilbox" ] || { echo "no module in $build/python (build that preset first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$src" "$work/tree"
(cd "$work" && zip -1 -r -q -y tree.zip tree)
echo "tree: $(find "$work/tree" -type f | wc -l) files, $(du -sb "$work/tree" | cut -f1) bytes (from $src); cores $cores"
uptime
PYTHONPATH=$build/python taskset -c "$cores" /usr/bin/python3 "$here/module_bench.py" "$work/tree" "$work/tree.zip" \
  "$work" "$rounds"
uptime
