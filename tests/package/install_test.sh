#!/usr/bin/env bash
# Installs the build into a temporary prefix, as a user would with
# "cmake --install BUILD --prefix P", and checks the installed tree.
# Usage: install_test.sh CMAKE BUILD_DIR PROGRAM...
cmake=$1 build=$2
shift 2
. "$(dirname "$0")/lib.sh"
prefix=$(scratch_dir)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1 || { cat "$prefix.log"; fail "cmake --install failed"; }
rm -f "$prefix.log"
check_tree "$prefix" "$@"
# Nothing but the programs, their pages, the docs and the completions, and
# the C library (its header, its libraries and pkg-config file, and the
# docs of its packages), and the Python module with its docs.
unexpected=$(cd "$prefix" && find . -type f |
    grep -v -e '^\./bin/' -e '^\./share/man/man1/' -e '^\./share/doc/quilbox/' -e '^\./share/bash-completion/completions/' \
        -e '^\./include/quilbox\.h$' -e '^\./lib/\([^/]*/\)\?libquilbox\.\(a\|so\.0\.1\.0\)$' \
        -e '^\./lib/\([^/]*/\)\?pkgconfig/quilbox\.pc$' \
        -e '^\./share/doc/libquilbox\(0\|-dev\)/\(copyright\|changelog\.gz\)$' \
        -e '^\./lib/python3/dist-packages/quilbox/' -e '^\./share/doc/python3-quilbox/')
[ -z "$unexpected" ] || fail "unexpected files installed: $unexpected"
[ "$failures" -eq 0 ] && echo "install test: all checks passed"
exit $((failures > 0))
