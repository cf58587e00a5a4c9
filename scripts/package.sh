#!/usr/bin/env bash
# Builds the programs alone (release preset) and packs them: a Debian package
# and a .tar.gz of the installed tree, in build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh package
cmake --workflow --preset package
ls -l build/release/*.deb build/release/*.tar.gz
