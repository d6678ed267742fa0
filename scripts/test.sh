#!/usr/bin/env bash
# Configures, builds and runs the whole test suite under the sanitizers, then runs every fuzz
# target briefly from its seeds (scripts/fuzz-smoke.sh; the ci preset builds the targets with
# the suite, against the same libraries). Beside the suite, clang's front end checks that the
# libraries and the fuzz targets still compile with clang (scripts/sintassi-clang.py).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-ci}
# A build and run from nothing leave 3.6 GB in build/ci, and the suite's own files take up to 1.8 GB
# more while it runs: say so before starting, rather than let a compiler or a test fail for want of
# disk halfway. What the build folder already holds counts as written.
need_mb=6144
have_mb=$(df --output=avail -m . | tail -1 | tr -d ' ')
built_mb=$(du -sm "build/$preset" 2>/dev/null | cut -f1 || true)
missing_mb=$(( need_mb - ${built_mb:-0} - have_mb ))
if (( missing_mb > 0 )); then
  echo "test.sh: the build needs about $(( need_mb / 1024 )) GB of disk; $have_mb MB are free beside build/$preset" \
       "(${built_mb:-0} MB). Free $missing_mb MB more and run again." >&2
  exit 1
fi
# What the run cost, said at its end whether it passed or not: the time, the CPU time of what it
# ran, and the most memory in use on the machine meanwhile (its own and whatever ran beside it).
peak_file=$(mktemp)
echo 0 > "$peak_file"
scripts/picco-della-memoria.sh "$peak_file" &
sampler=$!
clang_pass=
report() {
  local status=$?
  kill "$sampler" 2>/dev/null || true
  [[ -z $clang_pass ]] || kill "$clang_pass" 2>/dev/null || true
  # In the shell itself: a command substitution would be a subshell, with times of its own.
  times > "$peak_file.cpu"
  local cpu
  cpu=$(tail -1 "$peak_file.cpu")
  echo "test.sh: $(( SECONDS / 60 )) min $(( SECONDS % 60 )) s; CPU time of its commands, user and system: $cpu;" \
       "the most memory in use on the machine: $(cat "$peak_file") MB"
  rm -f "$peak_file" "$peak_file.cpu"
  exit "$status"
}
trap report EXIT
# Configuring sets the memory the build's jobs may take at once from what is available now, and
# stops with a clear message when there is too little (cmake/QvJobMemory.cmake): -j only needs to
# follow the cores.
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
# Most tests wait on their service, their peers or their timers: with one per core the suite keeps
# about a third of the cores busy. Two per core, as far as memory holds at 1.3 GB each (the suite
# held 13.9 GB at most with 16 at once).
test_jobs=$(scripts/build-jobs.sh 1300 2)
# Meanwhile, on cores the suite leaves idle, clang 16's front end goes over the libraries and the
# fuzz targets (scripts/sintassi-clang.py): nothing else here compiles with clang, and the fuzz
# preset builds with it. A job for every other core (three at least), of a few hundred MB each,
# below the tests' priority: with fewer, the pass outlasted the suite and the smoke by minutes.
# Once the suite has ended it takes every core (SIGUSR1): on eight it had still some 80 s to go.
clang_log=build/$preset/sintassi-clang.log
clang_jobs=$(( $(nproc) / 2 ))
(( clang_jobs >= 3 )) || clang_jobs=3
nice -n 10 scripts/sintassi-clang.py "$clang_jobs" >"$clang_log" 2>&1 &
clang_pass=$!
# A failure's own last lines are said again after the summary, where a log read from its end shows them.
ctest --preset "$preset" -j "$test_jobs" || { status=$?; scripts/ultime-righe-dei-falliti.py "build/$preset"; exit "$status"; }
kill -USR1 "$clang_pass" 2>/dev/null || true
scripts/fuzz-smoke.sh "build/$preset"
wait "$clang_pass" || { status=$?; clang_pass=; cat "$clang_log"; exit "$status"; }
clang_pass=
tail -n 1 "$clang_log"
