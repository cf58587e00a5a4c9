#!/usr/bin/env bash
# Builds the programs alone and packs them: the Debian package from the
# release preset (linked against the system's C library) in build/release,
# and a .tar.gz of the installed tree from the release-static preset (linked
# wholly statically) in build/release-static; and the Windows zip from the
# windows preset (MinGW-w64) in build/windows/dist.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh package g++-mingw-w64-x86-64 zip
cmake --workflow --preset package
cmake --workflow --preset package-static
cmake --preset windows > /dev/null
cmake --build --preset windows --target dist -j "$(nproc)"
ls -l build/release/*.deb build/release-static/*.tar.gz build/windows/dist/*.zip
