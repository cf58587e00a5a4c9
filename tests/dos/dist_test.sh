#!/usr/bin/env bash
# The DOS distribution: the zip and the diskette hold exactly the programs
# of the build and README.TXT, the same bytes in both; the diskette is a
# 1.44 MB one; README.TXT is text a DOS screen shows as it is (CR LF line
# ends, printable ASCII, lines under 80 columns) and tells the limits a user
# meets.
source "$(dirname "$0")/lib.sh"

W="$QB_DOS_WORK"
rm -rf "$W"
mkdir -p "$W/zip" "$W/floppy"
want=$(printf '%s\n' $QB_DOS_PROGRAMS README.TXT | sort)

(cd "$W/zip" && unzip -q "$QB_DOS_ZIP") || fail "the zip cannot be unpacked"
[ "$(ls "$W/zip" | sort)" = "$want" ] || fail "the zip holds $(ls "$W/zip" | tr '\n' ' ')"
[ "$(stat -c %s "$QB_DOS_DIST")" = 1474560 ] || fail "the diskette image is not 1.44 MB"
mcopy -s -n -i "$QB_DOS_DIST" '::/*' "$W/floppy/" || fail "the diskette cannot be read"
[ "$(ls -A "$W/floppy" | sort)" = "$want" ] || fail "the diskette holds $(ls -A "$W/floppy" | tr '\n' ' ')"

for f in $QB_DOS_PROGRAMS; do
    cmp -s "$W/zip/$f" "$QB_DOS_BIN/$f" || fail "$f in the zip is not the one built"
    cmp -s "$W/floppy/$f" "$QB_DOS_BIN/$f" || fail "$f on the diskette is not the one built"
done
cmp -s "$W/zip/README.TXT" "$W/floppy/README.TXT" || fail "README.TXT differs between the zip and the diskette"

readme="$W/floppy/README.TXT"
[ -s "$readme" ] || fail "README.TXT is empty"
LC_ALL=C grep -q -v $'\r$' "$readme" && fail "README.TXT has a line not ended by CR LF"
LC_ALL=C grep -q $'[^ -~\r]' "$readme" && fail "README.TXT holds a byte that is not printable ASCII"
LC_ALL=C awk '{ sub(/\r$/, "") } length > 79 { print FNR ": " length " columns"; bad = 1 } END { exit bad }' "$readme" >&2 ||
    fail "README.TXT has lines of 80 columns or more"
# Every program is described, and every limit a user meets is named.
for f in $QB_DOS_PROGRAMS '386' '8.3' '511 names' '43,688' '64 KB' 'Ctrl-Z' '32,768 bytes' 'ERRORLEVEL'; do
    grep -q -F "$f" "$readme" || fail "README.TXT does not mention $f"
done

# quilbox -x needs a name: a bare -x shows the title and ends with 8.
grep -q -F 'all of them when none is named' "$readme" && fail "README.TXT says a bare -x extracts every member"

done_testing
