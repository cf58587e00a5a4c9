#!/usr/bin/env bash
# Builds the DOS executables (the dos preset) and runs the DOSBox suite. The
# host build (default preset) is built too: the suite compares the DOS
# programs with it. Installs DOSBox and g++-multilib when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
need=()
for pkg in dosbox g++-multilib; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${need[*]} (install them as root)" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi
jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
cmake --preset dos >/dev/null
cmake --build --preset dos -j "$jobs"
ls -l build/dos/bin
ctest --preset dos
