#!/usr/bin/env bash
# Configures, builds and runs the whole test suite under the sanitizers, then builds every
# fuzz target and runs each briefly from its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-ci}
cmake --preset "$preset"
# The heaviest compiles have a pool of their own, bounded by memory (cmake/QvJobPools.cmake):
# the others mostly stay under 1 GB.
cmake --build --preset "$preset" -j "$(scripts/build-jobs.sh 1200)"
ctest --preset "$preset" -j "$(scripts/build-jobs.sh)"
scripts/fuzz-smoke.sh
