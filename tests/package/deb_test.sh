#!/usr/bin/env bash
# Builds the Debian package from the build with CPack, runs lintian on it
# (any error, warning or pedantic remark fails), unpacks it into a scratch
# root with "dpkg -x" and checks the tree under its /usr, and the package's
# control fields.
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
deb=$(ls "$work"/out/*.deb)
[ "$(basename "$deb")" = "quilbox_${version}_$(dpkg --print-architecture).deb" ] || fail "package file $deb"
[ "$(dpkg-deb -f "$deb" Package)" = quilbox ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
# The project, with an address of its own.
case $(dpkg-deb -f "$deb" Maintainer) in
"the quilbox developers <"*@*">") ;;
*) fail "Maintainer: $(dpkg-deb -f "$deb" Maintainer)" ;;
esac
# Its report is shown whole, the informational lines too.
if command -v lintian > /dev/null; then
    lintian --pedantic --display-info --fail-on error,warning,pedantic "$deb" 2>&1 |
        grep -v '^running with root privileges is not recommended!$'
    [ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian finds errors, warnings or pedantic remarks in the package"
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
[ "$failures" -eq 0 ] && echo "package test: all checks passed"
exit $((failures > 0))
