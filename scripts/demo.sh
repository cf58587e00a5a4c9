#!/usr/bin/env bash
# The main job: builds quilbox and archives the project's own sources with
# it (update in runs of names from standard input), lists the archive,
# extracts everything into a temporary folder and compares it with the
# originals byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target quilbox
quilbox=$PWD/build/release/archiver/frontend/quilbox

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/out"
# The project's files (not the build or .git), each of 1 to 43,687 bytes so
# that every one can be compressed, and only those whose name is its own 8.3
# member name (so that it can be extracted by name), first of a name only.
find . \( -path ./build -o -path ./.git \) -prune -o -type f ! -empty -size -43688c -print | sed 's|^\./||' | LC_ALL=C sort |
  awk '
    {
      path = $0
      n = split(path, dirs, "/")
      base = tolower(dirs[n])
      dot = 0
      for (i = length(base); i > 0; i--) if (substr(base, i, 1) == ".") { dot = i; break }
      if (dot) part = substr(substr(base, 1, dot - 1), 1, 8) "." substr(base, dot + 1, 3)
      else part = substr(base, 1, 8)
      if (part != base || (part in seen) || index(path, " ")) next
      seen[part] = 1
      print path
    }' > "$work/names"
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
