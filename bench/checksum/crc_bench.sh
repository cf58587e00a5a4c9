#!/usr/bin/env bash
# Builds and runs the CRC-32 benchmark on one core (CORES, default 0), with
# the machine's load before and after: bash bench/checksum/crc_bench.sh [rounds]
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/setup.sh tests
cmake --preset default >/dev/null
cmake --build --preset default -j 8 --target crc_bench >/dev/null
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
taskset -c "${CORES:-0}" build/default/bench/checksum/crc_bench "$@"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
