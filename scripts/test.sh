#!/usr/bin/env bash
# Configures, builds and runs the whole test suite under the sanitizers, then runs every fuzz
# target briefly from its seeds (scripts/fuzz-smoke.sh; the ci preset builds the targets with
# the suite, against the same libraries).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-ci}
# Configuring sets the memory the build's jobs may take at once from what is available now, and
# stops with a clear message when there is too little (cmake/QvJobMemory.cmake): -j only needs to
# follow the cores.
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
test_jobs=$(scripts/build-jobs.sh)
ctest --preset "$preset" -j "$test_jobs"
scripts/fuzz-smoke.sh "build/$preset"
