#!/usr/bin/env bash
# The Windows backend's tree calls, through tree_probe.exe in a fresh folder
# under Wine: every check it prints is "ok", and it ends with 0.
set -uo pipefail
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
cd "$d"
out=$("$QB_WINE" "$QB_TREE_PROBE" 2>&1)
rc=$?
echo "$out"
if [ $rc -ne 0 ] || echo "$out" | grep -qv '^ok '; then
    echo "FAIL: tree_probe.exe ended with $rc" >&2
    exit 1
fi
