#!/usr/bin/env bash
# Builds the Debian packages from the build with CPack, runs lintian on each
# (any error, warning or pedantic remark fails), unpacks each into a scratch
# root with "dpkg -x" and checks what it holds, and the packages' control
# fields: quilbox, the programs' tree under its /usr; libquilbox0 and
# libquilbox-dev, the C library's files alone; python3-quilbox, when
# the build has the Python module (PYTHON_MODULE=1), the module imported from
# its root by Debian's python3, reading what the package's qbtool packed.
# Usage: deb_test.sh CPACK BUILD_DIR VERSION PROGRAM...
cpack=$1 build=$2 version=$3
shift 3
. "$(dirname "$0")/lib.sh"
work=$(scratch_dir)
trap 'rm -rf "$work"' EXIT
# The package is made of the tree as it was built: cpack compiles and links
# nothing in it, where the suite's other tests start the same programs.
touch "$work/before"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack -G DEB failed"
    exit 1
fi
made=$(find "$build" -path "$build/_CPack_Packages" -prune -o -type f -newer "$work/before" \( -name '*.o' -o -perm -u+x \) -print)
[ -z "$made" ] || fail "cpack built in the build tree: $made"
# check_package NAME: the package NAME's file, its control fields and
# lintian's report on it (shown whole, the informational lines too); prints
# the file's path.
check_package() {
    local deb=$work/out/${1}_${version}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || { fail "no package file $deb among: $(ls "$work/out")"; return; }
    [ "$(dpkg-deb -f "$deb" Package)" = "$1" ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$1 Version: $(dpkg-deb -f "$deb" Version)"
    # The project, with an address of its own.
    case $(dpkg-deb -f "$deb" Maintainer) in
    "the quilbox developers <"*@*">") ;;
    *) fail "$1 Maintainer: $(dpkg-deb -f "$deb" Maintainer)" ;;
    esac
    if command -v lintian > /dev/null; then
        lintian --pedantic --display-info --fail-on error,warning,pedantic "$deb" 2>&1 |
            grep -v '^running with root privileges is not recommended!$' >&2
        [ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian finds errors, warnings or pedantic remarks in $1"
    else
        fail "lintian is not installed (bash scripts/setup.sh tests installs it)"
    fi
    echo "$deb"
}

packages="quilbox libquilbox0 libquilbox-dev"
[ "${PYTHON_MODULE:-0}" -eq 0 ] || packages="$packages python3-quilbox"
[ "$(cd "$work/out" && ls ./*.deb | wc -l)" -eq "$(echo $packages | wc -w)" ] ||
    fail "packages made: $(ls "$work/out"), not only $packages"
deb=$(check_package quilbox)
runtime=$(check_package libquilbox0)
dev=$(check_package libquilbox-dev)
mkdir "$work/root"
dpkg -x "$deb" "$work/root"
chmod 755 "$work/root"
# Linked as shipped (SHIPPED_LINK=1), every program needs the system's C
# library and nothing else, and dpkg-shlibdeps has named it; a sanitizer's
# build needs its runtimes too, and Depends names the C library among them.
depends=$(dpkg-deb -f "$deb" Depends)
if [ "${SHIPPED_LINK:-1}" -eq 1 ]; then
    for p in "$@"; do
        needed=$(readelf -d "$work/root/usr/bin/$p" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v '^ld-linux' | tr '\n' ' ')
        [ "$needed" = "libc.so.6 " ] || fail "$p needs: $needed"
    done
    case "$depends" in "libc6 (>= "*")") ;; *) fail "Depends: '$depends' is not libc6 alone" ;; esac
else
    case "$depends" in *"libc6 (>= "*) ;; *) fail "Depends: '$depends' does not name libc6" ;; esac
fi
check_tree "$work/root/usr" "$@"
# The library's packages: each its own files, the programs' package none of
# them; the shared library known to ldconfig by trigger and to dpkg by shlibs.
multiarch=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | grep -v '^usr/share/doc/' | sort | tr '\n' ' '; }
[ "$(files_of "$runtime")" = "$multiarch/libquilbox.so.0 $multiarch/libquilbox.so.0.1.0 " ] ||
    fail "libquilbox0 holds: $(files_of "$runtime")"
[ "$(files_of "$dev")" = "usr/include/quilbox.h $multiarch/libquilbox.a $multiarch/libquilbox.so $multiarch/pkgconfig/quilbox.pc " ] ||
    fail "libquilbox-dev holds: $(files_of "$dev")"
files_of "$deb" | grep -q -e libquilbox -e 'quilbox\.h' -e 'quilbox\.pc' && fail "the programs' package holds the library's files"
[ "$(dpkg-deb -f "$dev" Depends)" = "libquilbox0 (= $version), libdeflate-dev" ] || fail "libquilbox-dev Depends: $(dpkg-deb -f "$dev" Depends)"
dpkg-deb -I "$runtime" shlibs | grep -qx "libquilbox 0 libquilbox0 (= $version)" || fail "libquilbox0 has no shlibs entry"
dpkg-deb -I "$runtime" triggers | grep -qx "activate-noawait ldconfig" || fail "libquilbox0 has no ldconfig trigger"

# The module, from a root of its own: Debian's python3 imports it through
# PYTHONPATH (the sanitizers' runtime first where the build has them,
# PYTHON_PRELOAD) and reads back what the package's qbtool packed.
if [ "${PYTHON_MODULE:-0}" -eq 1 ]; then
    deb=$(check_package python3-quilbox)
    case $(dpkg-deb -f "$deb" Depends) in
    *"python3 (>= 3."*"python3 (<< 3."*"libc6 (>= "*) ;;
    *) fail "python3-quilbox Depends: $(dpkg-deb -f "$deb" Depends)" ;;
    esac
    mkdir "$work/py"
    dpkg -x "$deb" "$work/py"
    chmod -R a+rX "$work/py"
    [ -f "$work/py/usr/share/doc/python3-quilbox/copyright" ] || fail "python3-quilbox has no copyright file"
    mkdir -p "$work/run/dir"
    printf 'from the package\n' > "$work/run/dir/a.txt"
    chmod -R a+rwX "$work/run"
    (cd "$work/run" && as_user "$work/root/usr/bin/qbtool" pack -q p.arc dir) || fail "qbtool pack ended with $?"
    out=$(cd "$work/run" && as_user env PYTHONPATH="$work/py/usr/lib/python3/dist-packages" \
        LD_PRELOAD="${PYTHON_PRELOAD:-}" ASAN_OPTIONS=detect_leaks=0 PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import quilbox
with quilbox.open("p.arc") as a:
    print(quilbox.__file__, a.namelist(), a.read("dir/a.txt"), a.test())
' 2>&1) || fail "python3 -c 'import quilbox' and a read failed: $out"
    [ "$out" = "$work/py/usr/lib/python3/dist-packages/quilbox/__init__.py ['dir', 'dir/a.txt'] b'from the package\n' None" ] ||
        fail "the module from the package gave: $out"
fi
[ "$failures" -eq 0 ] && echo "package test: all checks passed"
exit $((failures > 0))
