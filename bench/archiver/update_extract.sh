#!/usr/bin/env bash
# Times quilbox against zip, unzip and tar on a corpus of real source files
# (regular files of 1 to 43,687 bytes below /usr/include), side by side in
# one run (measure.py: interleaved rounds, medians, peak memory), and prints
# the ratios, quilbox's time over the peer's. The 500-file extract is also
# set beside the file system's floor (create_floor: the same files made
# with an O_EXCL create, a write and a close, again under a temporary name
# with a rename, and as unnamed files linked in under their names).
#
#   [BEFORE=path/to/quilbox|one-core] bench/archiver/update_extract.sh [path/to/quilbox] [rounds]
#
# With BEFORE, the whole-tree -u, -t and -x and a 511-file update of a second
# build (or, for "one-core", of the same one limited to one core, where it
# reads nothing ahead) run in the same rounds, their ratios are printed, and
# the archives and extracted files of both are compared byte for byte.
#
# The corpus is flat: every file is copied under its member name (lowered,
# base cut to 8 characters, extension to 3). Files whose member names
# collide go to separate sets (the k-th file of a name to set k), and each
# set is one quilbox archive, built and extracted in runs of at most 500
# names; the peers archive the same folders in one call. Nothing here
# asserts anything.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
qb=${1:-$here/../../build/default/archiver/frontend/quilbox}
qb=$(realpath "$qb")
floor=$(dirname "$qb")/../../bench/floor/create_floor
rounds=${2:-5}
src=${CORPUS_ROOT:-/usr/include}
bash "$here/../../scripts/setup.sh" zip unzip tar python3 time
[ -x "$qb" ] || { echo "no quilbox at $qb (build the default preset first)" >&2; exit 1; }
[ -x "$floor" ] || { echo "no create_floor at $floor (build the default preset first)" >&2; exit 1; }
floor=$(realpath "$floor")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/lists" "$work/xlists" "$work/arc"

# The corpus, one folder a set (s01, s02, ...), and the name lists of the
# runs: lists/sNN.MMM, at most 500 names each, in the corpus' walk order, and
# the same runs' member names for the extract: xlists/sNN.MMM.
python3 - "$src" "$work/corpus" "$work/lists" "$work/xlists" <<'PY'
import collections, os, shutil, sys
src, dst, lists, xlists = sys.argv[1:5]

def member_name(name):
    name = name.lower()
    dot = name.rfind(".")
    base, ext = (name[:dot], name[dot:]) if dot >= 0 else (name, "")
    return base[:8] + ext[:4]

seen = collections.Counter()
sets = collections.defaultdict(list)
for root, dirs, names in os.walk(src):
    dirs.sort()
    for n in sorted(names):
        p = os.path.join(root, n)
        if os.path.islink(p) or not os.path.isfile(p) or not 0 < os.path.getsize(p) < 43688:
            continue
        m = member_name(n)
        if m.startswith("."):
            continue
        seen[m] += 1
        s = "s%02d" % seen[m]
        os.makedirs(os.path.join(dst, s), exist_ok=True)
        shutil.copyfile(p, os.path.join(dst, s, m))
        sets[s].append(m)
for s, members in sets.items():
    for i in range(0, len(members), 500):
        with open(os.path.join(lists, "%s.%03d" % (s, i // 500)), "w") as f:
            f.writelines("%s/%s\n" % (s, m) for m in members[i:i + 500])
        with open(os.path.join(xlists, "%s.%03d" % (s, i // 500)), "w") as f:
            f.writelines("%s\n" % m for m in members[i:i + 500])
PY
cd "$work/corpus"
files=$(find . -type f | wc -l)
bytes=$(find . -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
sets=$(ls | wc -l)
runs=$(ls "$work/lists" | wc -l)
echo "corpus: $files files, $bytes bytes (from $src), $sets sets, $runs runs of at most 500 names"
cp "$work/lists/s01.000" "$work/500.txt"
cat "$work"/lists/s01.* > "$work/all.txt"
cp "$work/xlists/s01.000" "$work/500.members"
# The 500 files' bytes in one pack for create_floor: "name\nsize\n" and the bytes.
python3 - "$work/corpus/s01" "$work/500.members" "$work/500.pack" <<'PY'
import sys
src, names, pack = sys.argv[1:4]
with open(pack, "wb") as out:
    for name in open(names).read().split():
        data = open(src + "/" + name, "rb").read()
        out.write(b"%s\n%d\n" % (name.encode(), len(data)) + data)
PY

# One script per whole-tree quilbox job: a run per name list. scripts QB DIR
# SUFFIX writes create_uSUFFIX.sh, create_tSUFFIX.sh and extract_xSUFFIX.sh
# for the quilbox command QB, with its archives in DIR. A run that fails ends
# its script with its exit code, which measure.py records. The quick update
# holds at most 3,448 members, so its archives take six runs (3,000 names)
# each: every file of the corpus is stored, as by the peers.
scripts() {
  local l s job
  for job in create_u create_t extract_x; do echo "set -e" > "$work/$job$3.sh"; done
  for l in "$work"/lists/*; do
    s=$(basename "$l" | cut -d. -f1)
    echo "$1 -uqrn \"$2/$s.arc\" < \"$l\" > /dev/null" >> "$work/create_u$3.sh"
    echo "$1 -tqrn \"$2/t$s.$((10#$(basename "$l" | cut -d. -f2) / 6)).arc\" < \"$l\" > /dev/null" >> "$work/create_t$3.sh"
    echo "(cd \"$work/out/$s\" && $1 -xqr \"$2/$s.arc\" < \"$work/xlists/$(basename "$l")\" > /dev/null)" >> "$work/extract_x$3.sh"
  done
}
scripts "\"$qb\"" "$work/arc" ""
before=${BEFORE:-}
if [ "$before" = one-core ]; then
  before_qb="taskset -c $(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//') \"$qb\""
elif [ -n "$before" ]; then
  before_qb="\"$(realpath "$before")\""
fi
if [ -n "$before" ]; then
  mkdir "$work/arcb"
  scripts "$before_qb" "$work/arcb" "_b"
  head -n 511 "$work/all.txt" > "$work/511.txt"
fi
fresh_out="rm -rf '$work/out' && mkdir '$work/out' && (cd '$work/corpus' && for s in *; do mkdir '$work/out/'\$s; done)"

# Archives for the extract jobs, built once; the extract is checked once.
sh "$work/create_u.sh"
zip -1 -r -q "$work/w.zip" .
tar cf "$work/w.tar" .
"$qb" -uqrn "$work/a.arc" < "$work/500.txt" > /dev/null
zip -1 -q "$work/a.zip" -@ < "$work/500.txt"
eval "$fresh_out"
sh "$work/extract_x.sh"
diff -r "$work/corpus" "$work/out" > /dev/null || { echo "quilbox's extract differs from the corpus" >&2; exit 1; }
echo "sizes: quilbox $(cat "$work"/arc/s*.arc | wc -c) (-u, $sets archives), zip -1 $(stat -c %s "$work/w.zip"), tar $(stat -c %s "$work/w.tar")"

T=$'\t'
uptime
python3 "$here/measure.py" "$rounds" > "$work/figures" <<EOF
qb -u tree${T}rm -f '$work'/arc/s*.arc${T}sh '$work/create_u.sh'
qb -t tree${T}rm -f '$work'/arc/ts*.arc '$work'/arc/ts*.bak${T}sh '$work/create_t.sh'
zip -1 -r${T}rm -f '$work/z1.zip'${T}zip -1 -r -q '$work/z1.zip' .
zip -r${T}rm -f '$work/z6.zip'${T}zip -r -q '$work/z6.zip' .
tar cf${T}rm -f '$work/t.tar'${T}tar cf '$work/t.tar' .
qb -x tree${T}$fresh_out${T}sh '$work/extract_x.sh'
unzip tree${T}rm -rf '$work/out' && mkdir '$work/out'${T}unzip -q '$work/w.zip' -d '$work/out'
tar xf tree${T}rm -rf '$work/out' && mkdir '$work/out'${T}tar xf '$work/w.tar' -C '$work/out'
qb -u 500${T}rm -f '$work/b.arc'${T}'$qb' -uqrn '$work/b.arc' < '$work/500.txt' > /dev/null
zip -1 500${T}rm -f '$work/b.zip'${T}zip -1 -q '$work/b.zip' -@ < '$work/500.txt'
qb -x 500${T}rm -rf '$work/out' && mkdir '$work/out'${T}cd '$work/out' && '$qb' -xqr '$work/a.arc' < '$work/500.members' > /dev/null
unzip 500${T}rm -rf '$work/out' && mkdir '$work/out'${T}unzip -q '$work/a.zip' -d '$work/out'
floor 500${T}rm -rf '$work/out' && mkdir '$work/out'${T}cd '$work/out' && '$floor' plain '$work/500.pack'
floor+rename 500${T}rm -rf '$work/out' && mkdir '$work/out'${T}cd '$work/out' && '$floor' rename '$work/500.pack'
floor+unnamed 500${T}rm -rf '$work/out' && mkdir '$work/out'${T}cd '$work/out' && '$floor' unnamed '$work/500.pack'
$(if [ -n "$before" ]; then cat <<JOBS
before -u tree${T}rm -f '$work'/arcb/s*.arc${T}sh '$work/create_u_b.sh'
before -t tree${T}rm -f '$work'/arcb/ts*.arc '$work'/arcb/ts*.bak${T}sh '$work/create_t_b.sh'
before -x tree${T}$fresh_out${T}sh '$work/extract_x_b.sh'
qb -u 511${T}rm -f '$work/c.arc'${T}'$qb' -uqrn '$work/c.arc' < '$work/511.txt' > /dev/null
before -u 511${T}rm -f '$work/d.arc'${T}$before_qb -uqrn '$work/d.arc' < '$work/511.txt' > /dev/null
JOBS
fi)
EOF
uptime
awk -F'\t' '$4 != 0 { print "warning: " $1 " ended with exit code " $4 }' "$work/figures"

. "$here/figures.sh"
echo
echo "medians of $rounds interleaved rounds; peak resident memory of the largest process"
row "qb -u tree" "zip -1 -r"
row "qb -u tree" "zip -r"
row "qb -u tree" "tar cf"
row "qb -t tree" "zip -1 -r"
row "qb -t tree" "zip -r"
row "qb -t tree" "tar cf"
row "qb -x tree" "unzip tree"
row "qb -x tree" "tar xf tree"
row "qb -u 500" "zip -1 500"
row "qb -x 500" "unzip 500"
row "qb -x 500" "floor 500"
row "qb -x 500" "floor+rename 500"
row "qb -x 500" "floor+unnamed 500"
row "floor+rename 500" "unzip 500"
row "floor+unnamed 500" "floor 500"
row "floor+unnamed 500" "floor+rename 500"

if [ -n "$before" ]; then
  echo
  echo "against the build before ($before):"
  row "qb -u tree" "before -u tree"
  row "qb -t tree" "before -t tree"
  row "qb -x tree" "before -x tree"
  row "qb -u 511" "before -u 511"
  # The last round left both builds' archives; the extracts are made again.
  same=yes
  for a in "$work"/arc/*.arc; do cmp -s "$a" "$work/arcb/$(basename "$a")" || { echo "differs: $(basename "$a")"; same=no; }; done
  cmp -s "$work/c.arc" "$work/d.arc" || { echo "differs: the 511-file archive"; same=no; }
  eval "$fresh_out"; sh "$work/extract_x.sh"; mv "$work/out" "$work/out_a"
  eval "$fresh_out"; sh "$work/extract_x_b.sh"
  diff -r -q "$work/out_a" "$work/out" > /dev/null || { echo "the extracted files differ"; same=no; }
  echo "every archive ($(ls "$work"/arc/*.arc | wc -l) of the tree, and the 511-file one) and extracted file the same bytes: $same"
fi
