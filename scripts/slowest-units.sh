#!/bin/bash
# The ten slowest translation units of a build, and the total compile time, from the build
# folder's .ninja_log (last entry per output, precompiled headers included; a ccache hit shows
# as a near-zero time). Ninja
# times the whole command, so a job's wait for memory (scripts/ammetti-lavoro.py) counts too.
# Usage: scripts/slowest-units.sh [build folder, default build/release] [count, default 10]
set -euo pipefail
dir=${1:-build/release}
count=${2:-10}
log=$dir/.ninja_log
[[ -f $log ]] || { echo "no $log: build first" >&2; exit 1; }
awk -v count="$count" '
  /^#/ { next }
  $4 ~ /\.(o|gch|pch)$/ { ms[$4] = $2 - $1 }
  END {
    for (o in ms) { total += ms[o]; n++ }
    printf "%d translation units, %.1f CPU-minutes of compiling, %.1f s on average\n",
           n, total / 60000, n ? total / n / 1000 : 0
    cmd = "sort -rn | head -n " count
    for (o in ms) printf "%8.1f s  %s\n", ms[o] / 1000, o | cmd
    close(cmd)
  }' "$log"
