#!/usr/bin/env bash
# The Windows zip: it holds exactly the two programs of the build, README.txt
# and LICENSE; README.txt is printable ASCII with CR LF line ends and names
# both programs; the programs unpacked from it run under Wine.
set -uo pipefail
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
fail=0
check() { echo "FAIL: $*" >&2; fail=1; }

(cd "$d" && unzip -q "$QB_WINDOWS_ZIP") || check "the zip cannot be unpacked"
[ "$(ls "$d" | sort | tr '\n' ' ')" = "LICENSE README.txt qbtool.exe quilbox.exe " ] ||
    check "the zip holds $(ls "$d" | tr '\n' ' ')"
for exe in $QB_WINDOWS_PROGRAMS; do
    cmp -s "$exe" "$d/$(basename "$exe")" || check "$(basename "$exe") in the zip is not the one built"
done
readme=$d/README.txt
[ -s "$readme" ] || check "README.txt is empty"
LC_ALL=C grep -q -v $'\r$' "$readme" && check "README.txt has a line not ended by CR LF"
LC_ALL=C grep -q $'[^ -~\r]' "$readme" && check "README.txt holds a byte that is not printable ASCII"
for word in quilbox.exe qbtool.exe 8.3 '511 names' '43,688' ERRORLEVEL; do
    grep -q -F "$word" "$readme" || check "README.txt does not mention $word"
done
for program in quilbox qbtool; do
    first=$(WINEPREFIX=$WINEPREFIX "$QB_WINE" "$d/$program.exe" --version | head -n 1)
    [ "$first" = "$program $QB_VERSION" ] || check "$program.exe from the zip says '$first' to --version"
done
[ $fail -eq 0 ] && echo "1 passed, 0 failed"
exit $fail
