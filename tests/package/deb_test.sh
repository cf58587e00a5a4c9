#!/usr/bin/env bash
# Builds the Debian package from the build with CPack, unpacks it into a
# scratch root with "dpkg -x" and checks the tree under its /usr, and the
# package's control fields.
# Usage: deb_test.sh CPACK BUILD_DIR VERSION PROGRAM...
cpack=$1 build=$2 version=$3
shift 3
. "$(dirname "$0")/lib.sh"
work=$(scratch_dir)
trap 'rm -rf "$work"' EXIT
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack -G DEB failed"
    exit 1
fi
deb=$(ls "$work"/out/*.deb)
[ "$(basename "$deb")" = "quilbox_${version}_$(dpkg --print-architecture).deb" ] || fail "package file $deb"
[ "$(dpkg-deb -f "$deb" Package)" = quilbox ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
mkdir "$work/root"
dpkg -x "$deb" "$work/root"
chmod 755 "$work/root"
# dpkg-shlibdeps names the C library where a program is linked dynamically,
# and nothing where every program is linked statically.
depends=$(dpkg-deb -f "$deb" Depends)
dynamic=0
for p in "$@"; do
    if readelf -d "$work/root/usr/bin/$p" | grep -q NEEDED; then dynamic=1; fi
done
if [ "$dynamic" -eq 1 ]; then
    case "$depends" in *libc6*) ;; *) fail "Depends: '$depends' does not name libc6" ;; esac
else
    [ -z "$depends" ] || fail "Depends: '$depends' for programs linked statically"
fi
check_tree "$work/root/usr" "$@"
[ "$failures" -eq 0 ] && echo "package test: all checks passed"
exit $((failures > 0))
