#!/usr/bin/env bash
# Configures, builds and runs the whole test suite under the sanitizers, then runs every fuzz
# target briefly from its seeds (scripts/fuzz-smoke.sh; the ci preset builds the targets with
# the suite, against the same libraries).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-ci}
# A build from nothing writes about 17 GB: say so before starting, rather than let a compiler
# fail for want of disk halfway. What the build folder already holds counts as written.
need_mb=18432
have_mb=$(df --output=avail -m . | tail -1 | tr -d ' ')
built_mb=$(du -sm "build/$preset" 2>/dev/null | cut -f1 || true)
missing_mb=$(( need_mb - ${built_mb:-0} - have_mb ))
if (( missing_mb > 0 )); then
  echo "test.sh: the build needs about $(( need_mb / 1024 )) GB of disk; $have_mb MB are free beside build/$preset" \
       "(${built_mb:-0} MB). Free $missing_mb MB more and run again." >&2
  exit 1
fi
# Configuring sets the memory the build's jobs may take at once from what is available now, and
# stops with a clear message when there is too little (cmake/QvJobMemory.cmake): -j only needs to
# follow the cores.
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
test_jobs=$(scripts/build-jobs.sh)
ctest --preset "$preset" -j "$test_jobs"
scripts/fuzz-smoke.sh "build/$preset"
