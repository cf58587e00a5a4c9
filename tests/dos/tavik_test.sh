#!/usr/bin/env bash
# TAVIK.COM under DOSBox: the banner in code page 437 (the host build's
# banner, turned from UTF-8 into code page 437), the start in its own place
# of a stand-in TAVIK.EXE (STANDIN.EXE, which writes its command tail to
# TAIL.TXT and ends with the code its first word gives), found in the
# current directory or through PATH; the error line when there is none; and
# the message when a stand-in resident emulator (TSR.EXE) is in memory.
# Started through TAVIK.COM, the stand-in owns the same memory blocks as
# when it is started directly; a load that fails after the launcher has
# given up its memory (made to fail by NOLOAD.EXE, or on FreeDOS by a
# damaged TAVIK.EXE) ends with 255 and a line naming the cause.
source "$(dirname "$0")/lib.sh"

[ -x "${QB_HOST_TAVIK:-}" ] || { echo "FAIL: the host tavik is not built (${QB_HOST_TAVIK:-unset})" >&2; exit 1; }

dos_begin tavik
dos_copy TAVIK.COM BOTH.EXE TSR.EXE NOLOAD.EXE
mkdir "$D/NOEXE" "$D/RUNP" "$D/BIN" "$D/BADEXE"
cp "$QB_DOS_BIN/STANDIN.EXE" "$D/TAVIK.EXE"
cp "$QB_DOS_BIN/STANDIN.EXE" "$D/BIN/TAVIK.EXE"

# No TAVIK.EXE anywhere: the banner, then the error line; the launcher ends
# by itself with 0. The host program (its vector table unreadable, so no
# emulator resident) gives the expected bytes.
dos_line "cd NOEXE"
dos_step NOEXE 'C:\BOTH.EXE C:\TAVIK.COM a b'
dos_line "cd .."
# The stand-in in the current directory: its exit code reaches the batch file.
dos_step START 'TAVIK.COM 42 a "b c"'
dos_line "copy TAIL.TXT START.TXT > NUL"
# Through PATH, from a directory without TAVIK.EXE.
dos_line "set QBPATH=%PATH%"
dos_line "set PATH=C:\\BIN"
# With a TAVIK.EXE here and one on PATH, the one here.
dos_step FIRST 'TAVIK.COM 3'
dos_line "copy TAIL.TXT FIRST.TXT > NUL"
dos_line "cd RUNP"
dos_step PATH 'C:\TAVIK.COM 7'
dos_line "cd .."
dos_line "set PATH=%QBPATH%"
# The blocks the stand-in owns, started directly and through TAVIK.COM.
dos_step DIRECT 'TAVIK.EXE 0'
dos_line "copy BLOCKS.TXT DIRECT.TXT > NUL"
dos_step VIA 'TAVIK.COM 0'
dos_line "copy BLOCKS.TXT VIA.TXT > NUL"
# Late load failures: DOS's errors 8, 10 and 11.
dos_line "del TAIL.TXT"
late_causes=(8:'not enough memory' 10:'invalid environment' 11:'invalid format')
for late in "${late_causes[@]}"; do
    dos_step "NOLOAD${late%%:*}" NOLOAD.EXE "${late%%:*}"
    dos_step "LATE${late%%:*}" 'BOTH.EXE TAVIK.COM 1'
done
# A TAVIK.EXE whose header passes the launcher's checks but whose 100
# relocations are not in the file: FreeDOS reads the first and fails the
# load (DOSBox would load it and jump into nothing).
if [ "$QB_DOS_EMU" = freedos ]; then
    # MZ, 32 bytes in the last page, 1 page, 100 relocations at 1Ch, a
    # header of 2 paragraphs, no extra memory, SS:SP 0:100h, CS:IP 0:0.
    printf 'MZ\040\000\001\000\144\000\002\000\000\000\377\377\000\000\000\001\000\000\000\000\000\000\034\000\000\000\000\000\000\000' > "$D/BADEXE/TAVIK.EXE"
    dos_line "cd BADEXE"
    dos_step BADEXE 'C:\BOTH.EXE C:\TAVIK.COM'
    dos_line "cd .."
fi
# The stand-in resident emulator: the message, and nothing started.
dos_step TSR TSR.EXE
dos_step RESIDENT 'BOTH.EXE TAVIK.COM 5'
dos_run

host="$QB_DOS_WORK/tavik.host"
rm -rf "$host"
mkdir -p "$host"
(cd "$host" && env -i PATH= "$QB_HOST_TAVIK" a b > out.txt 2>&1; echo $? > rc.txt)
iconv -f UTF-8 -t CP437 "$host/out.txt" > "$host/NOEXE.want"
expect_out_file NOEXE "$host/NOEXE.want"
expect_rc NOEXE "$(cat "$host/rc.txt")"
grep -q 'Error in TAVIK.COM' "$host/NOEXE.want" || fail "the host tavik gave no error line"

# Before the start: the banner and the loading line, everything but the error line.
head -n -1 "$host/NOEXE.want" > "$host/START.want"
expect_out_file START "$host/START.want"
expect_rc START 42
[ "$(text_of "$D/START.TXT")" = $'[ 42 a b c]\nC:\\TAVIK.EXE' ] || fail "START: the stand-in got $(cat "$D/START.TXT" 2>/dev/null)"
expect_rc FIRST 3
[ "$(text_of "$D/FIRST.TXT")" = $'[ 3]\nC:\\TAVIK.EXE' ] || fail "FIRST: the stand-in got $(cat "$D/FIRST.TXT" 2>/dev/null)"
expect_out_file PATH "$host/START.want"
expect_rc PATH 7
[ "$(text_of "$D/RUNP/TAIL.TXT")" = $'[ 7]\nC:\\BIN\\TAVIK.EXE' ] || fail "PATH: the stand-in got $(cat "$D/RUNP/TAIL.TXT" 2>/dev/null)"

[ "$(sort "$D/VIA.TXT")" = "$(sort "$D/DIRECT.TXT")" ] ||
    fail "VIA: through TAVIK.COM the stand-in owns $(tr '\r\n' '  ' < "$D/VIA.TXT"), started directly $(tr '\r\n' '  ' < "$D/DIRECT.TXT")"
[ "$(text_of "$D/DIRECT.TXT" | sort | tr '\n' ' ')" = 'environment program ' ] ||
    fail "DIRECT: the stand-in owns $(tr '\r\n' '  ' < "$D/DIRECT.TXT")"
expect_rc VIA 0
for late in "${late_causes[@]}"; do
    cp "$host/START.want" "$host/LATE.want"
    echo "Error: the program could not be loaded: ${late#*:}" >> "$host/LATE.want"
    expect_out_file "LATE${late%%:*}" "$host/LATE.want"
    expect_rc "LATE${late%%:*}" 255
done
if [ "$QB_DOS_EMU" = freedos ]; then
    cp "$host/START.want" "$host/BADEXE.want"
    echo "Error: the program could not be loaded: invalid format" >> "$host/BADEXE.want"
    expect_out_file BADEXE "$host/BADEXE.want"
    expect_rc BADEXE 255
fi

expect_out RESIDENT '\nTavik is already in memory, type EXIT and press Enter to return.\n'
expect_rc RESIDENT 0
[ -e "$D/TAIL.TXT" ] && fail "RESIDENT: the stand-in was started"

done_testing
