#!/usr/bin/env bash
# Times quilbox -u and -x against zip and unzip on a corpus of real source
# files (regular files of 1 to 43,687 bytes below /usr/include, copied into a
# temporary folder under lowered names), and prints the ratios.
#
#   bench/archiver/update_extract.sh [path/to/quilbox] [rounds]
#
# Each figure is the median of `rounds` runs (default 5; the whole-corpus
# figures use at most 3). Nothing here asserts anything.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
qb=${1:-$here/../../build/default/archiver/frontend/quilbox}
qb=$(realpath "$qb")
rounds=${2:-5}
big_rounds=$(( rounds < 3 ? rounds : 3 ))
src=${CORPUS_ROOT:-/usr/include}
bash "$here/../../scripts/setup.sh" zip unzip python3
[ -x "$qb" ] || { echo "no quilbox at $qb (build the default preset first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"

source "$here/corpus.sh"
make_corpus "$src" "$work/corpus"
cd "$work/corpus"
find . -type f | sed 's|^\./||' | sort > "$work/all.txt"
head -n 500 "$work/all.txt" > "$work/500.txt"
files=$(wc -l < "$work/all.txt")
bytes=$(find . -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
echo "corpus: $files files, $bytes bytes (from $src)"

now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# time_of ROUNDS SETUP COMMAND: median seconds of COMMAND, SETUP run untimed before each round.
time_of() {
  local n=$1 setup=$2 cmd=$3 i t0 t1
  for ((i = 0; i < n; i++)); do
    eval "$setup"
    t0=$(now); eval "$cmd"; t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }'
  done | median
}

out="$work/out"
# Member names of an archive, for extracting every member.
members() { "$qb" -lq "$1"; }

echo
echo "== 500 files =="
qu=$(time_of "$rounds" 'rm -f "$work/a.arc" "$work/a.bak"' '"$qb" -uqrn "$work/a.arc" < "$work/500.txt" > /dev/null')
z1=$(time_of "$rounds" 'rm -f "$work/z1.zip"' 'zip -1 -q "$work/z1.zip" -@ < "$work/500.txt"')
z6=$(time_of "$rounds" 'rm -f "$work/z6.zip"' 'zip -q "$work/z6.zip" -@ < "$work/500.txt"')
members "$work/a.arc" > "$work/a.members"
qx=$(time_of "$rounds" 'rm -rf "$out"; mkdir "$out"' '(cd "$out" && "$qb" -xqr "$work/a.arc" < "$work/a.members")')
ux=$(time_of "$rounds" 'rm -rf "$out"; mkdir "$out"' 'unzip -q "$work/z1.zip" -d "$out"')
echo "sizes: quilbox $(stat -c %s "$work/a.arc"), zip -1 $(stat -c %s "$work/z1.zip"), zip -6 $(stat -c %s "$work/z6.zip")"
echo "quilbox -u   ${qu}s   zip -1 ${z1}s   zip ${z6}s   ratio to zip -1: $(ratio "$qu" "$z1")   to zip: $(ratio "$qu" "$z6")"
echo "quilbox -x   ${qx}s   unzip ${ux}s   ratio to unzip: $(ratio "$qx" "$ux")"

echo
echo "== whole corpus in runs of 500 names =="
split -l 500 -d -a 3 "$work/all.txt" "$work/run."
runs=("$work"/run.*)
# One timed build of the whole archive, run by run.
whole_build() {
  rm -f "$work/w.arc" "$work/w.bak"
  local r t0 t1 total=0
  for r in "${runs[@]}"; do
    t0=$(now); "$qb" -uqrn "$work/w.arc" < "$r" > /dev/null; t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }' >> "$work/per_run.$1"
  done
}
for ((i = 0; i < big_rounds; i++)); do
  t0=$(now); whole_build "$i"; t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }'
done | median > "$work/wu"
wu=$(cat "$work/wu")
echo "per run (seconds, median over rounds; the archive grows run by run):"
paste "$work"/per_run.* | awk -v files="$files" '{
  n = split($0, v, "\t")
  for (i = 2; i <= n; i++) { x = v[i] + 0; for (j = i - 1; j > 0 && v[j] + 0 > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
  held = NR * 500 < files ? NR * 500 : files
  printf "  run %3d: %ss  (%d names in the archive after it)\n", NR, v[int((n + 1) / 2)], held }'
wz=$(time_of "$big_rounds" 'rm -f "$work/w.zip"' '(cd "$work/corpus" && zip -1 -r -q "$work/w.zip" .)')
members "$work/w.arc" | sort -u > "$work/w.members"
split -l 500 -d -a 3 "$work/w.members" "$work/xrun."
wx=$(time_of "$big_rounds" 'rm -rf "$out"; mkdir "$out"' \
  'for r in "$work"/xrun.*; do (cd "$out" && "$qb" -xqr "$work/w.arc" < "$r"); done')
wux=$(time_of "$big_rounds" 'rm -rf "$out"; mkdir "$out"' 'unzip -q "$work/w.zip" -d "$out"')
echo "sizes: quilbox $(stat -c %s "$work/w.arc") ($(wc -l < "$work/w.members") distinct members), zip -1 $(stat -c %s "$work/w.zip")"
echo "quilbox -u (all runs) ${wu}s   zip -1 -r ${wz}s   ratio: $(ratio "$wu" "$wz")"
echo "quilbox -x (all)      ${wx}s   unzip ${wux}s   ratio: $(ratio "$wx" "$wux")"
