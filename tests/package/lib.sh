# Checks of an installed tree, shared by the install test and the package
# test. check_tree PREFIX PROGRAM... looks at PREFIX/bin, PREFIX/share/man/man1,
# PREFIX/share/doc/quilbox and PREFIX/share/bash-completion/completions, runs
# every program, and runs the installed quilbox on a round trip. The
# environment gives LICENSE_FILE (the sources' LICENSE) and VERSION (the
# project's). The programs run as an unprivileged user when the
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
# none is given; every heading that a "see" sends the reader to (a line
# ending in "see", then ".B HEADING" or ".BR HEADING ...", the heading in
# capitals) is one of the page's .SH headings. A FILE ending in .gz is read
# through zcat.
lint_man_page() {
    local source warnings missing
    case $1 in
    *.gz) source=$(zcat "$1") || fail "$1: zcat failed" ;;
    *) source=$(cat "$1") || fail "$1: cannot be read" ;;
    esac
    warnings=$(printf '%s\n' "$source" | groff -man -ww -z 2>&1) || fail "$1: groff failed"
    [ -z "$warnings" ] || fail "$1: groff warns: $warnings"
    missing=$(printf '%s\n' "$source" | awk '
        /^\.SH / { h = substr($0, 5); gsub(/"/, "", h); heads[h] = 1; next }
        see && /^\.BR? / {
            r = $0; sub(/^\.BR? /, "", r)
            if (r ~ /^"/) { r = substr(r, 2); sub(/".*/, "", r) } else sub(/ .*/, "", r)
            if (r ~ /^[A-Z][A-Z ]*[A-Z]$/) wanted[r] = 1
        }
        { see = $0 ~ /(^|[ (])see$/ }
        END { for (r in wanted) if (!(r in heads)) print r }')
    [ -z "$missing" ] || fail "$1: sends the reader to headings it does not have: $missing"
}

# check_gzip FILE: made by gzip -9n: the maximum compression flag (2 in
# byte 8), no file name (bit 3 of byte 3) and no time stamp (bytes 4 to 7).
check_gzip() {
    local header
    header=$(od -An -tx1 -N10 "$1" | tr -d ' \n')
    case $header in
    1f8b08[0-9a-f][0-9a-f]0000000002*) ;;
    *) fail "$1: not written by gzip -9n (header $header)" ;;
    esac
    [ $((0x${header:6:2} & 8)) -eq 0 ] || fail "$1: the gzip header names a file"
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
        # Stripped: no symbol table, no compiler notes.
        readelf -S "$prefix/bin/$p" | grep -q -E '\.symtab|\.comment' && fail "$prefix/bin/$p is not stripped"
        local page=$prefix/share/man/man1/$p.1.gz
        if [ -f "$page" ]; then
            check_gzip "$page"
            lint_man_page "$page"
        else
            fail "$page is missing"
        fi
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
    local doc=$prefix/share/doc/quilbox
    [ -f "$doc/README.md" ] || fail "$doc/README.md is missing"
    # The licence, as a Debian copyright file holding the text of LICENSE.
    if [ -f "$doc/copyright" ]; then
        head -n 1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
            fail "$doc/copyright is not a machine-readable copyright file"
        grep -q '^Copyright: .* the quilbox developers$' "$doc/copyright" || fail "$doc/copyright names no copyright holder"
        # The last paragraph's text, its leading blank taken off and " ." as
        # the empty line it stands for.
        local held
        held=$(awk '/^License: Expat$/ { body = ""; on = 1; next }
                    on && /^ / { line = substr($0, 2); if (line == ".") line = ""; body = body line "\n"; next }
                    { on = 0 }
                    END { printf "%s", body }' "$doc/copyright")
        [ "$held" = "$(sed -n '/^Permission is hereby granted/,$p' "$LICENSE_FILE")" ] ||
            fail "$doc/copyright: its licence text is not that of $LICENSE_FILE"
    else
        fail "$doc/copyright is missing"
    fi
    if [ -f "$doc/changelog.gz" ]; then
        check_gzip "$doc/changelog.gz"
        local log
        log=$(mktemp)
        zcat "$doc/changelog.gz" > "$log"
        [ "$(dpkg-parsechangelog -l "$log" -S Version)" = "$VERSION" ] ||
            fail "$doc/changelog.gz: its latest entry is not of version $VERSION"
        rm -f "$log"
    else
        fail "$doc/changelog.gz is missing"
    fi
    local c
    for c in quilbox qbtool; do
        [ -f "$prefix/share/bash-completion/completions/$c" ] || fail "the bash completion of $c is missing"
    done
    round_trip "$prefix/bin/quilbox"
}
