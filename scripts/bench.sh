#!/usr/bin/env bash
# Builds the optimised tree and runs every benchmark program, then the page's history benches.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release
cmake --build --preset release -j "$(nproc)"
for b in build/release/bench/bench-*; do
  [ -x "$b" ] && "$b" --benchmark_min_time=0.2
done
# The page's share of a long history, in node over the page's own sources.
node bench/pagina/storia.mjs
# The same history in the real window, the program included.
bench/pagina/storia_in_finestra.sh build/release
