#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the host build, the same
# tests under AddressSanitizer + UndefinedBehaviorSanitizer, the workers and
# the commands that use them under ThreadSanitizer, the fuzz targets' seed
# corpora under clang, the DOS executables under DOSBox and on FreeDOS, and
# the Windows programs under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh tests fuzz dos windows
jobs=$(nproc)
for preset in default asan tsan fuzz; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "=== dos ==="
bash scripts/test-dos.sh
echo "=== windows ==="
bash scripts/test-windows.sh
