#!/usr/bin/env bash
# QUILBOX.EXE against the host quilbox: every step runs in DOS (standard
# error joined to standard output by BOTH.EXE) and on the host from the same
# files; the outputs (CR LF turned into LF), the exit codes and the files
# left behind must be the same, archives byte for byte.
source "$(dirname "$0")/lib.sh"

[ -x "${QB_HOST_QUILBOX:-}" ] || { echo "FAIL: the host quilbox is not built (${QB_HOST_QUILBOX:-unset})" >&2; exit 1; }
src=$(cd "$(dirname "$0")/../.." && pwd)

# scenario NAME: a DOS session directory $D and a host directory $H.
scenario() {
    dos_begin "$1"
    dos_copy QUILBOX.EXE BOTH.EXE
    H="$QB_DOS_WORK/$1.host"
    rm -rf "$H"
    mkdir -p "$H"
    : > "$H/EMPTY.TXT"
    labels=()
}

# put NAME FILE: the same fixture file on both sides, in upper case in DOS
# (as DOS writes names) and in lower case on the host.
put() {
    cp "$2" "$D/$(echo "$1" | tr a-z A-Z)"
    cp "$2" "$H/$(echo "$1" | tr A-Z a-z)"
}

# step LABEL ARGS...: one quilbox run on both sides (STDIN=FILE for input,
# SUBDIR=NAME to run it in that folder below the top one).
step() {
    local label=$1
    shift
    local dir=$H
    if [ -n "${SUBDIR:-}" ]; then
        dir=$H/$(echo "$SUBDIR" | tr A-Z a-z)
        dos_line "cd \\$SUBDIR"
        dos_step "$label" 'C:\BOTH.EXE C:\QUILBOX.EXE' "$@"
        dos_line 'cd \'
    else
        dos_step "$label" BOTH.EXE QUILBOX.EXE "$@"
    fi
    local in
    in=$(file_in "$dir" "$(echo "${STDIN:-EMPTY.TXT}" | tr a-z A-Z)")
    [ -n "$in" ] || in=$H/EMPTY.TXT
    (cd "$dir" && "$QB_HOST_QUILBOX" "$@" < "$in" > "$H/$label.OUT" 2>&1; echo "$label $?" >> "$H/RCS.TXT")
    labels+=("$label")
}

# The files a scenario leaves, by upper-case name, without the harness's own.
listing() {
    (cd "$1" && for f in *; do [ -f "$f" ] && echo "$f"; done) | tr a-z A-Z |
        grep -v -x -E '.*\.OUT|RC\.BAT|RUN\.BAT|RCS\.TXT|DONE\.TXT|EMPTY\.TXT|.*\.EXE' | sort
}

# file_in DIR UPPER-NAME: the file of that name ignoring case.
file_in() { (cd "$1" && for f in *; do [ "$(echo "$f" | tr a-z A-Z)" = "$2" ] && echo "$1/$f"; done) | head -n 1; }

# compare: runs the DOS session and checks it against the host, step by step.
compare() {
    dos_run
    local label want
    for label in "${labels[@]}"; do
        want=$(awk -v l="$label" '$1 == l { print $2 }' "$H/RCS.TXT")
        expect_rc "$label" "$want"
        expect_out_file "$label" "$H/$label.OUT"
    done
    if [ "$(listing "$D")" != "$(listing "$H")" ]; then
        fail "$(basename "$D"): other files left than on the host"
        diff <(listing "$H") <(listing "$D") >&2 || true
    fi
    local name
    for name in $(listing "$H"); do
        local a b
        a=$(file_in "$D" "$name")
        b=$(file_in "$H" "$name")
        [ -n "$a" ] && ! cmp -s "$a" "$b" && fail "$(basename "$D"): $name differs from the host's"
    done
}

fixtures=$(mktemp -d)
trap 'rm -rf "$fixtures"' EXIT
# Real text files: some of this repository's own sources.
cp "$src/platform/common/format.cpp" "$fixtures/format.cpp"
cp "$src/platform/dos/dos.ld" "$fixtures/dos.ld"
cp "$src/docs/archive-format.md" "$fixtures/archive.md"
cp "$src/tests/dos/lib.sh" "$fixtures/lib.sh"
printf 'a line\r\n' > "$fixtures/short.txt"
# Large members: one that is compressed, one stored near the largest a
# block holds, and a file too large to be a member.
for i in $(seq 1 2000); do printf 'line %d of a long text file, CR LF ended\r\n' "$i"; done | head -c 43000 > "$fixtures/big.txt"
for i in $(seq 1 2000); do printf 'line %d of a wide text file, CR LF ended\r\n' "$i"; done | head -c 65000 > "$fixtures/wide.txt"
for i in $(seq 1 2000); do printf 'line %d of a longer text file, CR LF ended\r\n' "$i"; done | head -c 70000 > "$fixtures/huge.txt"
# An archive of two stored members, "a.c" and "b.txt", written by hand:
# data, the two 19-byte records (name, size, offset, type 0), the trailer.
{
    printf 'int a;\nhello\n'
    printf 'a.c\0\0\0\0\0\0\0\0\0';   printf '\007\000\000\000\000\000\000'
    printf 'b.txt\0\0\0\0\0\0\0'; printf '\006\000\007\000\000\000\000'
    printf '\002\000\001\00412'
} > "$fixtures/two.arc"
printf 'just some text\r\n' > "$fixtures/notarc.txt"
# The older text-headed layout: "-ARCHIVE-", blanks, name, blanks, length, line end, data.
{
    printf -- '-ARCHIVE-   one.txt   4\r\nabcd'
    printf -- '-ARCHIVE-   two.c   6\r\nint x;'
} > "$fixtures/old.arc"
printf 'short.txt\r\nlib.sh\r\n' > "$fixtures/names.txt"

# The front end and the list command on a hand-made archive.
scenario front
put TWO.ARC "$fixtures/two.arc"
put NOTARC.TXT "$fixtures/notarc.txt"
step USAGE
step LIST -l two
step LISTQ -lq TWO.ARC
step LISTM -m two.arc
step MISSING -l nope
step NOTARC -l notarc.txt
step BADOPT -lz two
step NOCMD -q two
compare

# Update from real text files: the archive made in DOS is the host's, byte
# for byte; then the rest of the commands on it.
scenario update
for f in format.cpp dos.ld archive.md lib.sh short.txt big.txt wide.txt huge.txt; do put "$f" "$fixtures/$f"; done
put NAMES.TXT "$fixtures/names.txt"
mkdir "$D/SUB" "$H/sub"
cp "$fixtures/short.txt" "$D/SUB/NOTE.TXT"
cp "$fixtures/short.txt" "$H/sub/note.txt"
step ADD -u src.arc format.cpp dos.ld archive.md
step ADDR -ur src.arc
STDIN=NAMES.TXT step ADDNAMES -ur src.arc
step STORE -uo src.arc short.txt
step SUBDIR -u SRC.ARC 'SUB\NOTE.TXT'
step BIG -u src big.txt huge.txt
step WIDE -uo src wide.txt
step LIST1 -l src
step REPLACE -u src format.cpp
step QUICK -t src lib.sh
step QUICKN -tn src dos.ld
step RENAME -v src short.txt brief.txt
step DELETE -d src archive.md
step LIST2 -l src
compare

# An archive made on the host, taken apart and changed in DOS.
scenario hostmade
for f in format.cpp dos.ld archive.md lib.sh big.txt; do put "$f" "$fixtures/$f"; done
(cd "$H" && "$QB_HOST_QUILBOX" -uq lib.arc format.cpp dos.ld archive.md lib.sh big.txt > /dev/null 2>&1) || true
[ -f "$H/lib.arc" ] && cp "$H/lib.arc" "$D/LIB.ARC"
rm -f "$D"/FORMAT.CPP "$D"/DOS.LD "$D"/ARCHIVE.MD "$D"/LIB.SH "$D"/BIG.TXT
rm -f "$H"/format.cpp "$H"/dos.ld "$H"/archive.md "$H"/lib.sh "$H"/big.txt
rm -f "$D"/*.BAK "$H"/*.bak
step XALL -x lib
step XONE -x lib dos.ld
step XBIG -x lib big.txt
step XMISS -x lib nothere.c
step DEL -dn lib dos.ld
step LIST -l lib
compare

# Archives crafted as an attacker would: member names that reach another
# folder or drive (the name list as a listing gives it, run in C:\SUB so
# that "..\" and "\" lead out of the current folder), a member named like
# the archive, a compressed stream that ends before its type says.
# le N VALUE: VALUE as N little-endian bytes.
le() {
    local i v=$2
    for ((i = 0; i < $1; i++)); do printf "\\$(printf %03o $((v & 255)))"; v=$((v >> 8)); done
}
# rec NAME SIZE OFFSET TYPE: one 19-byte record, the name NUL-padded to 12.
rec() {
    printf '%s' "$1"
    head -c $((12 - ${#1})) /dev/zero
    le 2 "$2"; le 4 "$3"; le 1 "$4"
}
{
    # Four stored members of 4 bytes each, in name order.
    printf 'UP!!ROOTDRV!ok!\n'
    rec '..\up.c' 4 0 0
    rec '\root.c' 4 4 0
    rec 'd:other.c' 4 8 0
    rec 'ok.c' 4 12 0
    le 2 4; printf '\001\00412'
} > "$fixtures/bad.arc"
printf '..\\up.c\r\n\\root.c\r\nd:other.c\r\nok.c\r\n' > "$fixtures/badnames.txt"
{
    # One stored member named like the archive.
    printf 'SELF'
    rec 'self.arc' 4 0 0
    le 2 1; printf '\001\00412'
} > "$fixtures/self.arc"
# A member of 600 bytes compressed (type 3: 513 to 768 bytes) retyped as 4
# (769 to 1,024): its stream ends early.
work=$(mktemp -d)
head -c 600 "$fixtures/format.cpp" > "$work/short.c"
(cd "$work" && "$QB_HOST_QUILBOX" -uq short.arc short.c > /dev/null 2>&1)
printf '\004' | dd of="$work/short.arc" bs=1 seek=$(($(stat -c %s "$work/short.arc") - 7)) conv=notrunc 2> /dev/null
cp "$work/short.arc" "$fixtures/short.arc"
rm -rf "$work"

scenario crafted
mkdir "$D/SUB" "$H/sub"
cp "$fixtures/bad.arc" "$D/SUB/BAD.ARC"
cp "$fixtures/bad.arc" "$H/sub/bad.arc"
cp "$fixtures/badnames.txt" "$D/SUB/NAMES.TXT"
cp "$fixtures/badnames.txt" "$H/sub/names.txt"
put SELF.ARC "$fixtures/self.arc"
put SHORT.ARC "$fixtures/short.arc"
put OWN.ARC "$fixtures/two.arc"
put SHORT.TXT "$fixtures/short.txt"
SUBDIR=SUB STDIN=NAMES.TXT step XCRAFT -xr bad
step XSELF -x self self.arc
step XSHORT -x short short.c
# A name with a directory part is not found; the one after it is.
step DELDIR -d own 'x\a.c' b.txt
# The archive, its backup and another spelling of it among the names.
step OWNU -u own own.arc short.txt '.\own.arc'
step OWNT -t own own.bak own.arc short.txt
compare
expect_out XCRAFT '\nQUILBOX - Source Archive V1.5 [Mar 30/92] Copyright Talvora Inc.\n\n
Extracted: ok.c
Error: d:other.c is not a plain file name; it was not extracted
Error: \\root.c is not a plain file name; it was not extracted
Error: ..\\up.c is not a plain file name; it was not extracted
Command completed successfully\n'
expect_out XSELF '\nQUILBOX - Source Archive V1.5 [Mar 30/92] Copyright Talvora Inc.\n\n
Error: self.arc is the archive being read; it was not extracted'
cmp -s "$D/SELF.ARC" "$fixtures/self.arc" || fail "crafted: SELF.ARC was written over"
expect_out XSHORT '\nQUILBOX - Source Archive V1.5 [Mar 30/92] Copyright Talvora Inc.\n\n
Error: the data of short.c is damaged; it was not extracted'
for f in UP.C ROOT.C OTHER.C SHORT.C; do
    [ -e "$D/$f" ] && fail "crafted: $f was written in DOS"
done
[ -e "$H/up.c" ] || [ -e /root.c ] || [ -e "$H/short.c" ] && fail "crafted: a refused member was written on the host"
[ "$(cd "$D/SUB" && ls)" = "$(printf 'BAD.ARC\nNAMES.TXT\nOK.C')" ] || fail "crafted: C:\\SUB holds $(cd "$D/SUB" && ls | tr '\n' ' ')"
cmp -s "$D/SUB/BAD.ARC" "$fixtures/bad.arc" || fail "crafted: BAD.ARC was changed"

# The older layout converted.
scenario convert
put OLD.ARC "$fixtures/old.arc"
step CONVERT -c old
step LIST -l old
step AGAIN -c old
compare

# The DOS build's pool of names, 32,768 bytes, each name taking its length
# and a terminator: 511 names of 63 characters fit, 256 of 127 fit it
# exactly, 256 of 128 do not (the figures README.TXT gives).
dos_begin pool
dos_copy QUILBOX.EXE BOTH.EXE
cp "$fixtures/two.arc" "$D/TWO.ARC"
for names in 511:63 256:127 256:128; do
    count=${names%:*} width=${names#*:}
    for i in $(seq "$count"); do printf "%0${width}d\r\n" "$i"; done > "$D/N$width.TXT"
    STDIN="N$width.TXT" dos_step "POOL$width" BOTH.EXE QUILBOX.EXE -lr two
done
dos_run
expect_rc POOL63 0
expect_rc POOL127 0
expect_rc POOL128 4
grep -q 'the file names do not fit in memory' "$D/POOL128.OUT" || fail "POOL128: $(text_of "$D/POOL128.OUT")"

# Device names. A member named like a device (with any extension) is no
# plain file name in DOS: extract refuses it, where the host writes it as
# any other file. A device as the archive is no archive, and one among the
# files to store is passed over; reading CON would wait for the keyboard.
{
    # Ten stored members of 4 bytes each, in name order.
    printf 'AUX!CLK!COM1COM4CON!LPT1LPT3NUL!ok!\nPRN!'
    at=0
    for name in aux.txt 'clock$' com1 com4.c con lpt1 lpt3.x nul.c ok.c prn; do
        rec "$name" 4 $at 0
        at=$((at + 4))
    done
    le 2 10; printf '\001\00412'
} > "$fixtures/devices.arc"
dos_begin devices
dos_copy QUILBOX.EXE BOTH.EXE
cp "$fixtures/devices.arc" "$D/DEVS.ARC"
printf 'int a;\r\n' > "$D/A.C"
dos_step XDEVICES BOTH.EXE QUILBOX.EXE -x devs aux.txt 'clock$' com1 com4.c con lpt1 lpt3.x nul.c ok.c prn
dos_step LNUL BOTH.EXE QUILBOX.EXE -l nul
dos_step UCON BOTH.EXE QUILBOX.EXE -u new con.c a.c
dos_step TCON BOTH.EXE QUILBOX.EXE -t newt con a.c
dos_run
title='\nQUILBOX - Source Archive V1.5 [Mar 30/92] Copyright Talvora Inc.\n\n'
lines=''
for name in aux.txt 'clock$' com1 com4.c con lpt1 lpt3.x nul.c ok.c prn; do
    if [ "$name" = ok.c ]; then
        lines="$lines\nExtracted: ok.c"
    else
        lines="$lines\nError: $name is not a plain file name; it was not extracted"
    fi
done
expect_rc XDEVICES 0
expect_out XDEVICES "$title${lines}\nCommand completed successfully\n"
[ "$(cd "$D" && ls | grep -v -x -E '.*\.OUT|RC\.BAT|RUN\.BAT|RCS\.TXT|DONE\.TXT|EMPTY\.TXT|.*\.EXE' | sort | tr '\n' ' ')" = \
    'A.C DEVS.ARC NEW.ARC NEWT.ARC OK.C ' ] || fail "devices: C:\\ holds $(cd "$D" && ls | tr '\n' ' ')"
expect_rc LNUL 8
expect_out LNUL "${title}File nul.arc is not an archive file\n"
expect_rc UCON 0
expect_out UCON "$title\nAdding file a.c\nError: con.c is not a regular file\nCommand completed successfully\n"
expect_rc TCON 0
expect_out TCON "$title\nAdding file a.c\nError: con is not a regular file\nCommand completed successfully\n"

# Ctrl-C part-way through an update and an extract (BREAKIN.EXE presses it
# a while after it starts; BREAK ON has the kernel look for it in every
# call). A kernel that hands it to the program: the run removes its scratch
# and temporary files, says so and ends with 130, the archive as it was.
# One that does not (DOSBox) lets the run finish.
work=$(mktemp -d)
for i in $(seq 100 499); do head -c 2000 "$fixtures/format.cpp" | sed "s/^/$i /" > "$work/f$i.c"; done
(cd "$work" && ls f*.c | "$QB_HOST_QUILBOX" -urq big.arc > /dev/null 2>&1)
cp "$work/big.arc" "$fixtures/big.arc"
dos_begin break
dos_copy QUILBOX.EXE BOTH.EXE BREAKIN.EXE
cp "$fixtures/big.arc" "$D/BIG.ARC"
for i in $(seq 100 199); do cp "$work/f$i.c" "$D/F$i.C"; done
rm -rf "$work"
for i in $(seq 100 199); do printf 'f%d.c\r\n' "$i"; done > "$D/UNAMES.TXT"
for i in $(seq 400 499); do printf 'f%d.c\r\n' "$i"; done > "$D/XNAMES.TXT"
dos_line 'break on'
dos_line 'BREAKIN.EXE 18'
STDIN=UNAMES.TXT dos_step UBREAK BOTH.EXE QUILBOX.EXE -ur big
dos_line 'BREAKIN.EXE 18'
STDIN=XNAMES.TXT dos_step XBREAK BOTH.EXE QUILBOX.EXE -xr big
dos_line 'break off'
dos_run
for step in UBREAK:'big.arc was left as it was' XBREAK:'no file was left half-written'; do
    label=${step%%:*} said=${step#*:}
    code=$(sed 's/\r$//' "$D/RCS.TXT" | awk -v l="$label" '$1 == l { print $2 }')
    if [ "$code" = 130 ]; then
        grep -q "^Interrupted; $said" <(text_of "$D/$label.OUT") || fail "$label: $(text_of "$D/$label.OUT" | tail -n 2)"
    elif [ "$QB_DOS_EMU" = freedos ] || [ "$code" != 0 ]; then
        fail "$label: ended with ${code:-(none)}, not stopped by Ctrl-C: $(text_of "$D/$label.OUT" | tail -n 2)"
    fi
done
cmp -s "$D/BIG.ARC" "$fixtures/big.arc" || [ "$(sed 's/\r$//' "$D/RCS.TXT" | awk '$1 == "UBREAK" { print $2 }')" = 0 ] ||
    fail "UBREAK: stopped, and the archive was changed"
for f in "$D"/F4*.C; do
    [ -e "$f" ] || continue
    cmp -s "$f" <(head -c 2000 "$fixtures/format.cpp" | sed "s/^/$(basename "$f" .C | tr -d F) /") ||
        fail "XBREAK: $(basename "$f") is not whole"
done
[ -e "$D/QUILBOX.\$\$\$" ] || [ -e "$D/__QUILBO.__X" ] || ls "$D" | grep -q '^QB[0-9]*\.\$\$\$$' &&
    fail "break: scratch or temporary files were left: $(cd "$D" && ls | tr '\n' ' ')"

# The quick update's backup copy goes through the command interpreter: a
# stand-in interpreter (STANDIN.EXE) shows the line it is handed; without an
# interpreter the copy is made directly. The stand-in copies nothing, so a
# backup left from before (here one cut short) is not as long as the archive:
# it is reported and removed.
dos_begin interpreter
dos_copy QUILBOX.EXE BOTH.EXE
cp "$QB_DOS_BIN/STANDIN.EXE" "$D/SHELL.EXE"
work=$(mktemp -d)
cp "$fixtures/lib.sh" "$fixtures/dos.ld" "$work/"
(cd "$work" && "$QB_HOST_QUILBOX" -uq lib.arc lib.sh dos.ld > /dev/null 2>&1)
cp "$work/lib.arc" "$D/LIB.ARC"
cp "$work/lib.arc" "$D/NOSH.ARC"
cp "$work/lib.arc" "$D/SHORT.ARC"
head -c 100 "$work/lib.arc" > "$D/SHORT.BAK"
cp "$work/lib.arc" "$fixtures/before.arc"
cp "$fixtures/lib.sh" "$D/LIB.SH"
rm -rf "$work"
dos_line 'set QBSHELL=%COMSPEC%'
dos_line 'set COMSPEC=C:\SHELL.EXE'
dos_step QSHORT BOTH.EXE QUILBOX.EXE -tq short lib.sh
dos_step QSHELL BOTH.EXE QUILBOX.EXE -tq lib lib.sh
dos_line 'set COMSPEC=C:\NONE.COM'
dos_step QNOSH BOTH.EXE QUILBOX.EXE -tq nosh lib.sh
dos_line 'set COMSPEC=%QBSHELL%'
dos_run
expect_rc QSHORT 0
text_of "$D/QSHORT.OUT" | grep -q -x 'Warning: the backup copy short.bak could not be made' ||
    fail "QSHORT: the copy cut short was not reported: $(text_of "$D/QSHORT.OUT")"
[ -e "$D/SHORT.BAK" ] && fail "QSHORT: the copy cut short was kept"
expect_rc QSHELL 0
[ "$(head -n 1 "$D/TAIL.TXT" | tr -d '\r')" = '[ /C copy lib.arc lib.bak > nul]' ] ||
    fail "QSHELL: the interpreter was handed $(head -n 1 "$D/TAIL.TXT" 2>/dev/null)"
[ -e "$D/LIB.BAK" ] && fail "QSHELL: a backup was made other than through the interpreter"
expect_rc QNOSH 0
cmp -s "$D/NOSH.BAK" "$fixtures/before.arc" || fail "QNOSH: the backup made without an interpreter is not the archive as it was"

# A nearly full drive on the real kernel: the update and the delete fail
# when a write does not fit, and leave the archive as it was, with no
# scratch file and no .bak; the quick update stops with 8 and puts the
# archive back as it was, its .bak copy holding it too. Members stored (-o), so that every size
# is known: A.DAT and B.DAT of 20,000 bytes give an archive of 40,044
# bytes, 79 clusters.
if [ "$QB_DOS_EMU" = freedos ]; then
    dos_begin full
    dos_copy QUILBOX.EXE BOTH.EXE
    work=$(mktemp -d)
    for f in a b; do
        for i in $(seq 1 1000); do printf '%s %016d\r\n' "$f" "$i"; done > "$work/$f.dat"
    done
    head -c 10000 "$work/a.dat" > "$work/new.dat"
    head -c 11000 "$work/b.dat" > "$work/big.dat"
    (cd "$work" && "$QB_HOST_QUILBOX" -uoq arc a.dat b.dat > /dev/null 2>&1)
    # 58 clusters, which PAD.DAT takes from the drive for the delete.
    head -c $((58 * 512)) /dev/zero > "$D/PAD.DAT"
    dos_drive_d 1024 $((98 * 512))
    cp "$work/arc.arc" "$DD/ARC.ARC"
    cp "$work/new.dat" "$DD/NEW.DAT"
    cp "$work/big.dat" "$DD/BIG.DAT"
    cp "$work/arc.arc" "$fixtures/full.arc"
    rm -rf "$work"
    dos_line 'D:'
    # 98 clusters free: the update passes the check of the free space
    # (40,044 + 10,000 bytes) but needs 99 (98 for the new archive, one for
    # its directory).
    dos_step UPDATE 'C:\BOTH.EXE C:\QUILBOX.EXE -uo arc new.dat'
    # 40 free: the delete of B.DAT needs 41.
    dos_line 'copy C:\PAD.DAT D:\PAD.DAT > NUL'
    dos_step DELETE 'C:\BOTH.EXE C:\QUILBOX.EXE -d arc b.dat'
    dos_line 'del D:\PAD.DAT'
    dos_line 'copy D:\ARC.ARC C:\KEPT.ARC > NUL'
    dos_line 'if exist D:\*.BAK echo bak> C:\BAK.TXT'
    dos_line 'if exist D:\*.$$$ echo scratch> C:\SCRATCH.TXT'
    dos_line 'if exist D:\*.__X echo scratch> C:\SCRATCH.TXT'
    # 98 free again: the .bak copy takes 79, and the 11,000 bytes of
    # BIG.DAT do not fit in the 19 left (the archive grows by 21).
    dos_step QUICK 'C:\BOTH.EXE C:\QUILBOX.EXE -to arc big.dat'
    dos_line 'C:'
    dos_run
    expect_rc UPDATE 8
    grep -q 'the disk is full' "$D/UPDATE.OUT" || fail "UPDATE: no word of the full disk: $(text_of "$D/UPDATE.OUT")"
    expect_rc DELETE 8
    grep -q 'the disk is full' "$D/DELETE.OUT" || fail "DELETE: no word of the full disk: $(text_of "$D/DELETE.OUT")"
    expect_rc QUICK 8
    cmp -s "$DD/ARC.BAK" "$fixtures/full.arc" || fail "QUICK: ARC.BAK is not the archive as it was"
    # The write that did not fit came before the new directory: the old one
    # was put back, and the archive with it.
    cmp -s "$DD/ARC.ARC" "$fixtures/full.arc" || fail "QUICK: the archive was not put back as it was"
    grep -q 'the disk is full; arc.arc was left as it was' "$D/QUICK.OUT" ||
        fail "QUICK: no word of the archive put back: $(text_of "$D/QUICK.OUT")"
    # After the quick update: its .bak copy and nothing else new.
    left=$(cd "$DD" && ls | sort | tr '\n' ' ')
    [ "$left" = 'ARC.ARC ARC.BAK BIG.DAT FILL.DAT NEW.DAT ' ] || fail "full: the drive holds $left"
    cmp -s "$D/KEPT.ARC" "$fixtures/full.arc" || fail "UPDATE, DELETE: the archive was not left as it was"
    # The interpreter makes the redirected file whether or not the test holds.
    [ -s "$D/BAK.TXT" ] && fail "UPDATE, DELETE: a .bak file was made"
    [ -s "$D/SCRATCH.TXT" ] && fail "UPDATE, DELETE: scratch files were left"
fi

done_testing
