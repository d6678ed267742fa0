#!/usr/bin/env bash
# How many compilers to run at once: one per core, but no more than memory holds. The heaviest
# record sources and tests take up to about 1.6 GB under the sanitizers (2 GB leaves room); too
# many at once and the kernel kills them.
set -euo pipefail
available_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
by_memory=$(( available_mb / 2048 ))
jobs=$(nproc)
(( by_memory < jobs )) && jobs=$by_memory
(( jobs < 1 )) && jobs=1
echo "$jobs"
