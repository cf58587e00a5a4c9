#!/usr/bin/env bash
# Builds the Debian packages from the build with CPack, runs lintian on each
# (any error, warning or pedantic remark fails), unpacks the programs'
# package into a scratch root with "dpkg -x" and checks the tree under its
# /usr, and the packages' control fields; the C library's two packages hold
# their files alone, and a program builds against them.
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
arch=$(dpkg --print-architecture)
[ "$(cd "$work/out" && ls ./*.deb | tr '\n' ' ')" = \
    "./libquilbox-dev_${version}_$arch.deb ./libquilbox0_${version}_$arch.deb ./quilbox_${version}_$arch.deb " ] ||
    fail "packages made: $(ls "$work"/out/*.deb)"
deb=$work/out/quilbox_${version}_$arch.deb
runtime=$work/out/libquilbox0_${version}_$arch.deb
dev=$work/out/libquilbox-dev_${version}_$arch.deb
[ "$(dpkg-deb -f "$deb" Package)" = quilbox ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
# The project, with an address of its own.
case $(dpkg-deb -f "$deb" Maintainer) in
"the quilbox developers <"*@*">") ;;
*) fail "Maintainer: $(dpkg-deb -f "$deb" Maintainer)" ;;
esac
# Its report is shown whole, the informational lines too.
if command -v lintian > /dev/null; then
    for d in "$deb" "$runtime" "$dev"; do
        lintian --pedantic --display-info --fail-on error,warning,pedantic "$d" 2>&1 |
            grep -v '^running with root privileges is not recommended!$'
        [ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian finds errors, warnings or pedantic remarks in $(basename "$d")"
    done
else
    fail "lintian is not installed (bash scripts/setup.sh tests installs it)"
fi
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
[ "$failures" -eq 0 ] && echo "package test: all checks passed"
exit $((failures > 0))
