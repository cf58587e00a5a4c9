#!/usr/bin/env bash
# The DOS backend of the platform layer, through PROBE.EXE: the console in
# text mode, standard input lines, the arguments, files, memory blocks, the
# environment and the exit code.
source "$(dirname "$0")/lib.sh"

dos_begin platform
dos_copy PROBE.EXE BOTH.EXE TSR.EXE
cp "$QB_DOS_BIN/STANDIN.EXE" "$D/TAVIK.EXE"
printf 'hello\r\n' > "$D/A.TXT"
mkdir "$D/SUB"
# CR LF lines, an empty line, a line longer than the probe's 8-byte buffer,
# a last line without a line end.
printf 'abc\r\n\r\nlonger line\r\nlast' > "$D/LINES.TXT"
printf 'one\r\ntwo\r\n\032three\r\n' > "$D/CTRLZ.TXT"

dos_step CONS BOTH.EXE PROBE.EXE CON
dos_step ARGS 'PROBE.EXE ARGS  a "b c"  -x/y'
STDIN=LINES.TXT dos_step LINES PROBE.EXE LINES
STDIN=CTRLZ.TXT dos_step CTRLZ PROBE.EXE LINES
dos_step FILES PROBE.EXE FILES
dos_step MEM PROBE.EXE MEM
dos_step ENV PROBE.EXE ENV comspec
dos_step ENVNO PROBE.EXE ENV NOSUCHVAR
dos_step EXIT0 PROBE.EXE EXIT 0
dos_step EXIT7 PROBE.EXE EXIT 7
dos_step EXIT255 PROBE.EXE EXIT 255
dos_step RET2 PROBE.EXE
dos_step VEC PROBE.EXE VEC
# The start in place: the stand-in gets the tail, its exit code reaches the
# batch file, and the memory free afterwards is what it was before.
dos_step FREE1 PROBE.EXE FREE
dos_step START 'PROBE.EXE START TAVIK.EXE 42  two "three"'
dos_line "copy TAIL.TXT TAIL1.TXT > NUL"
dos_step FREE2 PROBE.EXE FREE
dos_step NOSTART PROBE.EXE START NOPE.EXE x
dos_step SHELL PROBE.EXE SHELL copy A.TXT B.TXT
# Last: the stand-in resident emulator stays for the rest of the session.
dos_step TAG1 PROBE.EXE TAG
dos_step TSR TSR.EXE
dos_step TAG2 PROBE.EXE TAG
dos_run

expect_out CONS 'one\ntwo\n-42 65535 beef z end\n'
expect_rc CONS 0
# Text mode: every line end on the console is CR LF.
[ "$(od -An -c "$D/CONS.OUT" | tr -d ' \n')" = 'one\r\ntwo\r\n-4265535beefzend\r\n' ] || fail "CONS: line ends are not CR LF"
expect_out ARGS '[a]\n[b c]\n[-x/y]\n'
expect_out LINES 'line 3 [abc]\nline 0 []\nlong 7 [longer ]\nline 4 [last]\nend\n'
expect_out CTRLZ 'line 3 [one]\nline 3 [two]\nend\n'
expect_out FILES "$(printf '%s ok\\n' create 'write small' 'write big' length tell 'seek set' read 'seek cur' \
    overwrite 'seek end' 'read at end' 'read past end' cut extend 'read back' sync close status 'status of missing' \
    'open missing' 'remove missing' rename 'open read' 'write refused' install installed 'same file' 'other file' \
    key 'create new refused' 'whole begin' 'whole commit' 'whole in place' remove 'free space' directory)"
expect_out MEM "$(printf '%s ok\\n' 'six blocks' 'blocks apart' 'near and far' 'overlap up' 'overlap down' \
    'block to block' 'too large refused' released again 'empty block')"
# The interpreter: DOSBox's own on Z:, FreeDOS's on its boot diskette.
if [ "$QB_DOS_EMU" = freedos ]; then
    expect_out ENV 'comspec=A:\\COMMAND.COM\n'
else
    expect_out ENV 'comspec=Z:\\COMMAND.COM\n'
fi
expect_out ENVNO 'NOSUCHVAR=(none)\n'
expect_rc EXIT0 0
expect_rc EXIT7 7
expect_rc EXIT255 255
expect_rc RET2 2
expect_out VEC 'vectors ok\n'
expect_out START 'starting\n'
expect_rc START 42
[ "$(text_of "$D/TAIL1.TXT")" = $'[ 42  two "three"]\nC:\\TAVIK.EXE' ] || fail "START: the stand-in got the tail $(cat "$D/TAIL1.TXT" 2>/dev/null)"
[ "$(text_of "$D/FREE1.OUT")" = "$(text_of "$D/FREE2.OUT")" ] || fail "START: free memory $(cat "$D/FREE1.OUT") before, $(cat "$D/FREE2.OUT") after"
expect_out NOSTART 'starting\nnot started 0\n'
expect_rc NOSTART 1
cmp -s "$D/A.TXT" "$D/B.TXT" || fail "SHELL: the command interpreter did not copy the file"
expect_rc SHELL 0
[ "$(tail -n 1 "$D/SHELL.OUT" | tr -d '\r')" = 'shell 0 0' ] || fail "SHELL: $(cat "$D/SHELL.OUT")"
[ "$(text_of "$D/TAG1.OUT")" != 'tag [tavik]' ] || fail "TAG1: the tag is there before the resident program"
expect_out TAG2 'tag [tavik]\n'
expect_rc TSR 0
# Nothing of the file checks is left behind.
[ -z "$(cd "$D" && ls | grep -i '^probe.*\.dat$')" ] || fail "FILES: scratch files left behind"

done_testing
