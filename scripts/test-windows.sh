#!/usr/bin/env bash
# Builds the Windows programs (the windows preset: MinGW-w64) and runs the
# Windows suite under Wine. The host build (default preset) is built too: its
# end-to-end tests run against the Windows programs, and the suite compares
# them with its programs. Installs MinGW-w64, Wine and zip when they are
# missing. A test that fails is not tried again: a failure is a fault to
# find, of the programs or of the runner.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh windows
jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ls -l build/windows/archiver/frontend/quilbox.exe build/windows/qbtool/qbtool.exe
ctest --preset windows
