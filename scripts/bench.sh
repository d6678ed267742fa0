#!/usr/bin/env bash
# Builds the optimised tree and runs every benchmark program.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release
cmake --build --preset release -j "$(nproc)"
for b in build/release/bench/bench-*; do
  [ -x "$b" ] && "$b" --benchmark_min_time=0.2
done
