#!/usr/bin/env bash
# WEXBRILL.EXE under DOSBox, whose COM1 and COM2 are there or not as the
# settings say and which has none of the three boards: the help text, the
# report with its backspaces and answer fields, the quiet run, and the bit
# mask of what was found as ERRORLEVEL.
source "$(dirname "$0")/lib.sh"

help_text='
                              Wexbrill V1.3
                             ===============

     Finds out what Communications Hardware is present in your PC.


     Type '"'WEXBRILL.EXE R'"' (Report) to get a report displayed on the screen.

     Type '"'WEXBRILL.EXE Q'"' (Quiet)  if you do not want the screen report.


     In both cases, Wexbrill returns a code (RC) that describes what
     hardware is in your PC, following these rules:

            If no Communications Hardware:        RC is 0
            If there is a  COM 1:                 add  1 to RC
            If there is a  COM 2:                 add  2 to RC
            If there is a  Forte or IrmaII Board: add  4 to RC
            If there is an IBM Board:             add  8 to RC
            If there is an IRMA Board:            add 16 to RC.

'

# report COM1 COM2 RC-TEXT: the report for the two ports' answers (Yes or
# No), the boards all No, as the file holds it after CR LF turned into LF.
report() {
    local bs=$'\b\b\b\b\b\b\b\b\b\b'
    printf '\n           This PC contains the following communications'
    printf '\n                     media supported by Tavik:'
    printf '\n\n                      Comm. Port 1:       <Checking>%s%-10s' "$bs" "$1"
    printf '\n                      Comm. Port 2:       <Checking>%s%-10s' "$bs" "$2"
    printf '\n\n             FORTE or IRMAII Board:       <Checking>%s%-10s' "$bs" No
    printf '\n                         IBM Board:       <Checking>%s%-10s' "$bs" No
    printf '\n                        IRMA Board:       <Checking>%s%-10s' "$bs" No
    printf '\n\n (rc = %s) ' "$3"
}

# same_as LABEL FILE-CONTENT: the step's output is exactly these bytes.
same_as() {
    local want="$QB_DOS_WORK/$1.want"
    printf '%s' "$2" > "$want"
    expect_out_file "$1" "$want"
}

# Both ports, the default settings.
dos_begin wexbrill
dos_copy WEXBRILL.EXE
dos_step HELP WEXBRILL.EXE
dos_step BADARG WEXBRILL.EXE X
dos_step REPORT WEXBRILL.EXE R
dos_step LOWER WEXBRILL.EXE r
dos_step QUIET WEXBRILL.EXE Q
dos_run
same_as HELP "$help_text"
expect_rc HELP 0
same_as BADARG $'\n\nWexbrill could not recognize the arguments.\n\n'
expect_rc BADARG 0
report Yes Yes '3 = 3H' > "$QB_DOS_WORK/REPORT.want"
expect_out_file REPORT "$QB_DOS_WORK/REPORT.want"
expect_rc REPORT 3
expect_out_file LOWER "$QB_DOS_WORK/REPORT.want"
expect_rc LOWER 3
[ -s "$D/QUIET.OUT" ] && fail "QUIET: wrote $(wc -c < "$D/QUIET.OUT") bytes"
expect_rc QUIET 3

# One port or none: the mask follows.
for setting in com1only:1:Yes:No com2only:2:No:Yes noserial:0:No:No; do
    IFS=: read -r conf rc com1 com2 <<< "$setting"
    dos_begin "wexbrill-$conf"
    dos_copy WEXBRILL.EXE
    dos_step REPORT WEXBRILL.EXE R
    dos_step QUIET WEXBRILL.EXE q
    dos_run "$conf.conf"
    report "$com1" "$com2" "$rc = ${rc}H" > "$QB_DOS_WORK/$conf.want"
    expect_out_file REPORT "$QB_DOS_WORK/$conf.want"
    expect_rc REPORT "$rc"
    [ -s "$D/QUIET.OUT" ] && fail "$conf QUIET: wrote $(wc -c < "$D/QUIET.OUT") bytes"
    expect_rc QUIET "$rc"
done

done_testing
