# Checks of an installed tree, shared by the install test and the package
# test. check_tree PREFIX PROGRAM... looks at PREFIX/bin, PREFIX/share/man/man1
# and PREFIX/share/doc/quilbox, runs every program, and runs the installed
# quilbox on a round trip. The programs run as an unprivileged user when the
# test runs as root, so that none of them reaches the machine's ports or
# physical memory.
set -u

failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# scratch_dir: a fresh directory that the unprivileged user can use too,
# removed when the script ends.
scratch_dir() {
    local d
    d=$(mktemp -d)
    chmod 755 "$d"
    echo "$d"
}

am_root=0
[ "$(id -u)" -ne 0 ] || am_root=1

# as_user COMMAND...: runs COMMAND without privilege.
as_user() {
    if [ "$am_root" -eq 1 ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all "$@"
    else
        "$@"
    fi
}

# lint_man_page FILE: the page renders with every groff warning on, and
# none is given.
lint_man_page() {
    local warnings
    warnings=$(groff -man -ww -z "$1" 2>&1) || fail "$1: groff failed"
    [ -z "$warnings" ] || fail "$1: groff warns: $warnings"
}

# round_trip QUILBOX: archives files of every kind of byte with the given
# quilbox, lists the archive, extracts everything elsewhere and compares.
round_trip() {
    local quilbox=$1 work
    work=$(scratch_dir)
    mkdir "$work/src" "$work/out"
    printf 'int main(void) { return 0; }\n' > "$work/src/main.c"
    # Every byte value, twice, so that the codec meets repeats of each.
    for n in 1 2; do for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done; done > "$work/src/bytes.bin"
    seq 1 3000 > "$work/src/numbers.txt"
    (cd "$work/src" && ls) > "$work/names"
    chmod -R a+rwX "$work"
    (cd "$work/src" && as_user "$quilbox" -urq ../demo.arc < ../names) || fail "quilbox -urq ended with $?"
    local listed
    listed=$(as_user "$quilbox" -lq "$work/demo.arc")
    [ "$listed" = "$(cat "$work/names")" ] || fail "quilbox -lq listed: $listed"
    cp "$work/demo.arc" "$work/out/"
    (cd "$work/out" && as_user "$quilbox" -lq demo | as_user "$quilbox" -xrq demo) || fail "quilbox -xrq ended with $?"
    local f
    while read -r f; do
        cmp -s "$work/src/$f" "$work/out/$f" || fail "$f did not come back byte for byte"
    done < "$work/names"
    rm -rf "$work"
}

check_tree() {
    local prefix=$1 p
    shift
    [ $# -gt 0 ] || fail "no programs to check"
    local empty
    empty=$(scratch_dir)
    for p in "$@"; do
        [ -x "$prefix/bin/$p" ] || { fail "$prefix/bin/$p is missing"; continue; }
        [ -f "$prefix/share/man/man1/$p.1" ] || fail "$prefix/share/man/man1/$p.1 is missing"
        [ -f "$prefix/share/man/man1/$p.1" ] && lint_man_page "$prefix/share/man/man1/$p.1"
        # Run with no arguments in an empty folder, with nothing on PATH: every
        # program says something and ends by itself, not by a signal or a
        # failed load.
        local out rc
        out=$(cd "$empty" && as_user env PATH=/nonexistent "$prefix/bin/$p" 2>&1 < /dev/null)
        rc=$?
        [ "$rc" -lt 126 ] || fail "$p ended with $rc"
        [ -n "$out" ] || fail "$p wrote nothing"
    done
    rm -rf "$empty"
    [ -f "$prefix/share/doc/quilbox/README.md" ] || fail "$prefix/share/doc/quilbox/README.md is missing"
    round_trip "$prefix/bin/quilbox"
}
