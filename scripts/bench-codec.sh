#!/usr/bin/env bash
# Builds the host preset and runs the codec benchmark over a source tree
# (default /usr/include): bash scripts/bench-codec.sh [tree] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh tests
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target codec_bench
exec build/default/bench/codec/codec_bench "$@"
