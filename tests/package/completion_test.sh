#!/usr/bin/env bash
# Loads the bash completions of qbtool and quilbox (dist/completion) into
# bash, calls the function each one registers as bash would on a Tab, and
# checks what it offers, in a scratch folder of a few files and an archive;
# then that every option offered for a qbtool command is one that the
# command takes.
# Usage: completion_test.sh COMPLETION_DIR QBTOOL QUILBOX
completions=$1 qbtool=$2 quilbox=$3
. "$(dirname "$0")/lib.sh"
work=$(scratch_dir)
trap 'rm -rf "$work"' EXIT
PATH=$(dirname "$qbtool"):$(dirname "$quilbox"):$PATH
. "$completions/qbtool"
. "$completions/quilbox"

cd "$work" || exit 1
mkdir sub
for f in main.c util.h notes.txt; do echo "$f" > "$f"; done
: > OLD.ARC
quilbox -uq work main.c util.h || fail "quilbox -uq ended with $?"

# offered WORD...: what the completion of the last word offers, sorted, on
# one line. The words are those bash gives the function: "--directory=DIR"
# is the three words "--directory", "=" and "DIR".
offered() {
    local registered function
    registered=$(complete -p "$1") || { echo "(no completion for $1)"; return; }
    function=${registered#*-F }
    function=${function%% *}
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

# expect "OFFERED" WORD...: exactly these.
expect() {
    local want=$1 got
    shift
    got=$(offered "$@")
    [ "$got" = "$want" ] || fail "'$*|': offered '$got', expected '$want'"
}

# includes "OPTION..." WORD...: at least these.
includes() {
    local want=$1 got w
    shift
    got=" $(offered "$@") "
    for w in $want; do
        [[ $got == *" $w "* ]] || fail "'$*|': offered '$got', without $w"
    done
}

expect "--help --version add delete extract list pack test" qbtool ""
expect "list" qbtool li
expect "OLD.ARC sub work.arc" qbtool list ""
expect "sub" qbtool extract -d ""
expect "sub" qbtool extract --directory = ""
expect "sub" qbtool pack new.arc ""
expect "sub" qbtool pack --store new.arc sub ""
expect "" qbtool test work.arc ""
includes "--json --help" qbtool list --
includes "--directory --force" qbtool extract --
includes "--dry-run --store" qbtool pack --

expect "-c -d -l -m -t -u -v -x" quilbox ""
expect "-u -un -uo -uq -ur" quilbox -u
expect "-TQR -TQRn -TQRo" quilbox -TQR
expect "--help --version" quilbox --
expect "OLD.ARC sub work.arc" quilbox -l ""
expect "OLD.ARC main.c notes.txt sub util.h work.arc" quilbox -u work ""
expect "main.c util.h" quilbox -x work ""
expect "util.h" quilbox -dq work.arc u
expect "main.c util.h" quilbox -v work ""
expect "" quilbox -v work main.c ""
expect "" quilbox -xr work ""
expect "" quilbox -l work ""

# Each long option the completion offers a command is one it takes.
for command in $(offered qbtool ""); do
    [[ $command == -* ]] && continue
    for option in $(offered qbtool "$command" --); do
        [ "$option" = --help ] && continue
        if qbtool "$command" "$option" 2>&1 | grep -q 'unknown option'; then
            fail "qbtool $command does not take $option, which its completion offers"
        fi
    done
done
[ "$failures" -eq 0 ] && echo "completion test: all checks passed"
exit $((failures > 0))
