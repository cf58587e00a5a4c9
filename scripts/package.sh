#!/usr/bin/env bash
# Builds the programs alone and packs them: the Debian package from the
# release preset (linked against the system's C library) in build/release,
# and a .tar.gz of the installed tree from the release-static preset (linked
# wholly statically) in build/release-static.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh package
cmake --workflow --preset package
cmake --workflow --preset package-static
ls -l build/release/*.deb build/release-static/*.tar.gz
