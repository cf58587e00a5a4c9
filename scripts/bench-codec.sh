#!/usr/bin/env bash
# Builds the host preset and runs the codec benchmark over a source tree
# (default /usr/include) on one core, the first this shell may run on, with
# the machine's load before and after: bash scripts/bench-codec.sh [tree] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh tests
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target codec_bench
core=$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')
echo "core $core; load before: $(uptime)"
taskset -c "$core" build/default/bench/codec/codec_bench "$@"
echo "load after: $(uptime)"
