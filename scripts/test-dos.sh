#!/usr/bin/env bash
# Builds the DOS executables and their distribution (the dos preset) and runs
# the DOS suite under DOSBox and on FreeDOS under QEMU. The host build
# (default preset) is built too: the suite compares the DOS programs with
# it. Installs DOSBox, QEMU, mtools and g++-multilib when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh dos
jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
cmake --preset dos >/dev/null
cmake --build --preset dos -j "$jobs"
ls -l build/dos/bin build/dos/dist
ctest --preset dos
