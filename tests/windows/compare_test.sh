#!/usr/bin/env bash
# The Windows programs against the host's: every run of commands.txt, made
# in a folder of its own for each side from the same fixtures, must print
# the same bytes on standard output and standard error and end with the same
# code, and the folders must end holding the same files, byte for byte.
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
for program in quilbox qbtool; do
    [ -x "$QB_HOST_BUILD/$( [ $program = quilbox ] && echo archiver/frontend || echo qbtool )/$program" ] ||
        { echo "FAIL: the host $program is not built under $QB_HOST_BUILD" >&2; exit 1; }
done
host_quilbox=$QB_HOST_BUILD/archiver/frontend/quilbox
host_qbtool=$QB_HOST_BUILD/qbtool/qbtool

# The fixtures: real sources, members near each size limit, a tree to pack,
# a file that is no archive.
f=$d/fixtures
mkdir -p "$f/tree/sub"
cp "$src/platform/common/format.cpp" "$f/format.cpp"
printf 'a line\r\n' > "$f/short.txt"
: > "$f/empty.txt"
for i in $(seq 1 2000); do printf 'line %d of a long text file, CR LF ended\r\n' "$i"; done | head -c 43000 > "$f/big.txt"
for i in $(seq 1 2000); do printf 'line %d of a wide text file, CR LF ended\r\n' "$i"; done | head -c 65000 > "$f/wide.txt"
for i in $(seq 1 2000); do printf 'line %d of a longer text file, CR LF ended\r\n' "$i"; done | head -c 70000 > "$f/huge.txt"
printf 'int a;\n' > "$f/tree/a.c"
printf 'int b;\n' > "$f/tree/sub/b.c"
printf 'a much longer name\n' > "$f/tree/sub/LongerName.text"
printf 'just some text\r\n' > "$f/bad.arc"

failed=0
passed=0
# One time on every entry of both sides, whole seconds, as both systems
# keep them: pack's index records them, and its archives must be the same.
for side in host windows; do
    cp -r "$f" "$d/$side"
    find "$d/$side" -exec touch -h -d @1700000000 {} +
done
n=0
while read -r program words; do
    case $program in '' | '#'*) continue ;; esac
    n=$((n + 1))
    for side in host windows; do
        if [ $side = host ]; then
            exe=$([ "$program" = quilbox ] && echo "$host_quilbox" || echo "$host_qbtool")
        else
            exe=$QB_WINE_RUN/$program
        fi
        # shellcheck disable=SC2086  # the words are split on purpose
        (cd "$d/$side" && "$exe" $words < /dev/null > "$d/$side.out" 2> "$d/$side.err"; echo $? > "$d/$side.rc")
    done
    ok=1
    for part in out err rc; do
        if ! cmp -s "$d/host.$part" "$d/windows.$part"; then
            echo "FAIL: $program $words: standard $part differs (host, then Windows):" >&2
            diff <(od -c "$d/host.$part") <(od -c "$d/windows.$part") | head -n 20 >&2
            ok=0
        fi
    done
    if [ $ok -eq 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done < "$(dirname "$0")/commands.txt"
if diff -r "$d/host" "$d/windows" > "$d/tree.diff"; then
    passed=$((passed + 1))
else
    echo "FAIL: the folders differ at the end:" >&2
    head -n 20 "$d/tree.diff" >&2
    failed=$((failed + 1))
fi
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
