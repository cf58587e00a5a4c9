#!/usr/bin/env bash
# Builds the README's C program against the installed header and pkg-config
# file alone, as a user would, and runs it: linked to the shared library,
# then to the static one. The archive it writes is then read by qbtool.
# Usage: c_program_test.sh CMAKE BUILD_DIR README QBTOOL [CFLAG...]
cmake=$1 build=$2 readme=$3 qbtool=$4
shift 4
. "$(dirname "$0")/lib.sh"
work=$(scratch_dir)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install failed"; }
# The program is the README's first indented block under "## From C".
awk '/^## From C$/ { on = 1; next }
     on && /^## / { exit }
     on && !begun && /^    #include/ { begun = 1 }
     begun && /^(    |$)/ { print substr($0, 5); next }
     begun { exit }' "$readme" > "$work/prog.c"
grep -q 'main' "$work/prog.c" || fail "no program under \"## From C\" in $readme"
# The library's folder: lib, or the system's multiarch folder below it.
pc=$(find "$prefix/lib" -name quilbox.pc)
[ -n "$pc" ] || fail "no quilbox.pc installed"
export PKG_CONFIG_PATH=${pc%/*}
libdir=${PKG_CONFIG_PATH%/pkgconfig}
expected='docs/hello.txt, 15 bytes: hello, archive'

# run_program NAME: runs the built program in a folder of its own; its
# output, its archive (checked by qbtool) and its exit code as expected.
run_program() {
    local dir=$work/run-$1 out
    mkdir "$dir"
    out=$(cd "$dir" && LD_LIBRARY_PATH=$libdir "$work/$1" 2>&1) || fail "$1 ended with $?: $out"
    [ "$out" = "$expected" ] || fail "$1 printed: $out"
    "$qbtool" test "$dir/hello.arc" > /dev/null || fail "$1: qbtool test of its archive ended with $?"
    "$qbtool" extract -d "$dir/out" "$dir/hello.arc" > /dev/null || fail "$1: qbtool extract ended with $?"
    [ "$(cat "$dir/out/docs/hello.txt")" = "hello, archive" ] || fail "$1: its file did not come back"
}

# shellcheck disable=SC2046 # pkg-config's words are the compiler's arguments
cc -std=c99 -Wall -Wextra -Werror "$@" "$work/prog.c" $(pkg-config --cflags --libs quilbox) -o "$work/shared" ||
    fail "the program does not build against the shared library"
readelf -d "$work/shared" | grep -q 'NEEDED.*\[libquilbox\.so\.0\]' || fail "the program does not load libquilbox.so.0"
run_program shared

# Without the shared library the static one is linked, with what pkg-config
# gives for it.
rm -f "$libdir"/libquilbox.so*
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror "$@" "$work/prog.c" $(pkg-config --static --cflags --libs quilbox) -o "$work/static" ||
    fail "the program does not build against the static library"
readelf -d "$work/static" | grep -q 'libquilbox' && fail "the static program still loads libquilbox"
run_program static
[ "$failures" -eq 0 ] && echo "C program test: all checks passed"
exit $((failures > 0))
