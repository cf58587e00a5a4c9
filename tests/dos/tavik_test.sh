#!/usr/bin/env bash
# TAVIK.COM under DOSBox: the banner in code page 437 (the host build's
# banner, turned from UTF-8 into code page 437), the start in its own place
# of a stand-in TAVIK.EXE (STANDIN.EXE, which writes its command tail to
# TAIL.TXT and ends with the code its first word gives), found in the
# current directory or through PATH; the error line when there is none; and
# the message when a stand-in resident emulator (TSR.EXE) is in memory.
source "$(dirname "$0")/lib.sh"

[ -x "${QB_HOST_TAVIK:-}" ] || { echo "FAIL: the host tavik is not built (${QB_HOST_TAVIK:-unset})" >&2; exit 1; }

dos_begin tavik
dos_copy TAVIK.COM BOTH.EXE TSR.EXE
mkdir "$D/NOEXE" "$D/RUNP" "$D/BIN"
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
dos_line "set PATH=C:\\BIN"
dos_line "cd RUNP"
dos_step PATH 'C:\TAVIK.COM 7'
dos_line "cd .."
dos_line "set PATH=Z:\\"
# The stand-in resident emulator: the message, and nothing started.
dos_line "del TAIL.TXT"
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
expect_out_file PATH "$host/START.want"
expect_rc PATH 7
[ "$(text_of "$D/RUNP/TAIL.TXT")" = $'[ 7]\nC:\\BIN\\TAVIK.EXE' ] || fail "PATH: the stand-in got $(cat "$D/RUNP/TAIL.TXT" 2>/dev/null)"

expect_out RESIDENT '\nTavik is already in memory, type EXIT and press Enter to return.\n'
expect_rc RESIDENT 0
[ -e "$D/TAIL.TXT" ] && fail "RESIDENT: the stand-in was started"

done_testing
