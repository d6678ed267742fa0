#!/usr/bin/env bash
# Builds every fuzz target with clang 16 and runs each for a few seconds from the seeds that
# its own writers make: a check that the targets build, start and survive their seeds, not a
# fuzzing campaign, so the targets are built unoptimised, which compiles four times faster.
# A failing target's log and its crashing input stay in build/fuzz-smoke/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${QV_FUZZ_SECONDS:-4}
# Crash reports name the functions on their stacks.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer

cmake --preset fuzz-smoke
cmake --build --preset fuzz-smoke -j "$(scripts/build-jobs.sh 1000)"

out=build/fuzz-smoke/smoke
rm -rf "$out"
mkdir -p "$out"

# One target: its seeds into a fresh corpus, then a short run from them. A hang counts as a
# failure after 10 s on one input.
smoke() {
  local target=$1 seconds=$2 out=$3
  local name corpus log
  name=$(basename "$target")
  corpus=$out/$name.corpus
  log=$out/$name.log
  QV_FUZZ_SEEDS=$corpus "$target" -runs=0 >"$log" 2>&1
  mkdir -p "$corpus"
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$out/$name-" "$corpus" >>"$log" 2>&1; then
    echo "$name: $(ls "$corpus" | wc -l) inputs, $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs"
  else
    echo "$name: FAILED"
    tail -n 40 "$log"
    return 1
  fi
}
export -f smoke

mapfile -t targets < <(find build/fuzz-smoke/fuzz -maxdepth 1 -name 'fuzz-*' -type f -executable | sort)
((${#targets[@]})) || { echo "no fuzz targets built" >&2; exit 1; }
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'smoke "$@"' _ {} "$seconds" "$out"
