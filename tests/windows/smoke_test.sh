#!/usr/bin/env bash
# A first run of each program under Wine: quilbox makes, lists and
# extracts an archive, and qbtool tests it; a member named for a device
# (con) is refused, as on DOS, not written to the console; a link in a tree
# to pack is left out with a line.
set -uo pipefail
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
cd "$d"
printf 'hello hello hello hello\r\n' > a.txt
printf 'int main() { return 0; }\n' > b.c
fail=0
check() { echo "FAIL: $*" >&2; fail=1; }
"$QB_WINE_RUN/quilbox" -uq t.arc a.txt b.c || check "quilbox -u ended with $?"
[ "$("$QB_WINE_RUN/quilbox" -lq t.arc)" = "$(printf 'a.txt\nb.c')" ] || check "quilbox -l lists otherwise"
mkdir out && (cd out && "$QB_WINE_RUN/quilbox" -xq ../t.arc a.txt b.c) || check "quilbox -x ended with $?"
cmp -s a.txt out/a.txt && cmp -s b.c out/b.c || check "extracted files differ"
[ "$("$QB_WINE_RUN/qbtool" test t.arc)" = "t.arc: 2 members, no problems found" ] || check "qbtool test says otherwise"
# One stored member "con" of one byte: the data, its 19-byte record (name
# padded to 12, size, offset, type 0), the trailer.
{
    printf 'c'
    printf 'con\0\0\0\0\0\0\0\0\0\001\000\000\000\000\000\000'
    printf '\001\000\001\00412'
} > dev.arc
mkdir dev && cd dev
out=$("$QB_WINE_RUN/quilbox" -xq ../dev.arc con 2>&1)
rc=$?
[ $rc -eq 8 ] || check "quilbox -x con ended with $rc"
[ "$out" = "$(printf '\nError: con is not a plain file name; it was not extracted')" ] || check "quilbox -x con said: $out"
[ -z "$(ls)" ] || check "quilbox -x con left $(ls)"
# Wine shows a host link to a folder as a reparse point (one to a file it
# shows as the file): qbtool pack leaves it out, says so, and ends with 1.
cd "$d"
mkdir -p tree/sub && printf 'int s;\n' > tree/sub/s.c && ln -s sub tree/linked
out=$("$QB_WINE_RUN/qbtool" pack -q links.arc tree 2>&1)
rc=$?
[ $rc -eq 1 ] || check "qbtool pack of a tree with a link ended with $rc"
[ "$out" = "tree/linked: a symbolic link, which this system's programs do not store; left out" ] ||
    check "qbtool pack of a tree with a link said: $out"
"$QB_WINE_RUN/qbtool" list links.arc | grep -q linked && check "qbtool pack stored the link"
[ $fail -eq 0 ] && echo "1 passed, 0 failed"
exit $fail
