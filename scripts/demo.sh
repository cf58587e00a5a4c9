#!/usr/bin/env bash
# The main job: builds quilbox and archives the project's own sources with
# it (update in runs of names from standard input), lists the archive,
# extracts everything into a temporary folder and compares it with the
# originals byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target quilbox
quilbox=$PWD/build/default/archiver/frontend/quilbox

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/out"
# Regular files whose 8.3 member names are unique, each under 43,688 bytes
# so that every one can be compressed.
git ls-files -z | while IFS= read -r -d '' f; do
  [ -f "$f" ] || continue
  [ "$(stat -c %s "$f")" -lt 43688 ] || continue
  printf '%s\n' "$f"
done | python3 -c '
import os, sys
seen = set()
for line in sys.stdin:
    path = line.rstrip("\n")
    base = os.path.basename(path).lower()
    stem, dot, ext = base.rpartition(".")
    if not dot:
        stem, ext = base, ""
    part = stem[:8] + ("." + ext[:3] if dot else "")
    # Only names that are their own member name can be extracted by name.
    if part != base or part in seen or " " in path:
        continue
    seen.add(part)
    print(path)
' > "$work/names"
while IFS= read -r f; do cp "$f" "$work/src/$(basename "$f")"; done < "$work/names"
(cd "$work/src" && ls > ../list)

echo "== update: $(wc -l < "$work/list") files"
(cd "$work/src" && "$quilbox" -urq ../demo.arc < ../list)
echo "== list"
"$quilbox" -lq "$work/demo.arc" | head -n 20
echo "... $("$quilbox" -lq "$work/demo.arc" | wc -l) members, $(stat -c %s "$work/demo.arc") bytes (sources: $(cat "$work"/src/* | wc -c) bytes)"
echo "== extract"
cp "$work/demo.arc" "$work/out/"
(cd "$work/out" && "$quilbox" -xrq demo.arc < ../list)
echo "== compare"
while IFS= read -r f; do
  lower=$(printf '%s' "$f" | tr 'A-Z' 'a-z')
  cmp "$work/src/$f" "$work/out/$lower"
done < "$work/list"
echo "all $(wc -l < "$work/list") files came back byte for byte"
