#!/usr/bin/env bash
# Configures, builds and runs the whole test suite under the sanitizers, then builds every
# fuzz target and runs each briefly from its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-ci}
cmake --preset "$preset"
# The fuzz targets build beside the suite at the lowest priority, on the cores that the links,
# the slow tests and the waits of the suite leave idle; the smoke run below finishes their build
# and reports any error in it.
# It runs in a process group of its own (job control), for the kill below, but in this session:
# a new session (setsid) gets a scheduling group of its own, which shares the cores evenly with
# the suite's build whatever its nice.
cmake --preset fuzz-smoke >/dev/null
set -m
nice -n 19 cmake --build --preset fuzz-smoke -j 4 >build/fuzz-smoke/early-build.log 2>&1 &
early_fuzz_build=$!
set +m
trap 'kill -- "-$early_fuzz_build" 2>/dev/null || true' EXIT
# The heaviest compiles have a pool of their own, bounded by memory (cmake/QvJobPools.cmake):
# the others mostly stay under 1 GB.
cmake --build --preset "$preset" -j "$(scripts/build-jobs.sh 1200)"
ctest --preset "$preset" -j "$(scripts/build-jobs.sh)"
wait "$early_fuzz_build" || true
scripts/fuzz-smoke.sh
