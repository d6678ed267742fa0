#!/usr/bin/env bash
# How many compilers to run at once: one per core, but no more than memory holds. A compiler of
# the record and store sources takes up to about 2.5 GB (3 GB leaves room) under the sanitizers; too many at once
# and the kernel kills them.
set -euo pipefail
available_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
by_memory=$(( available_mb / 3072 ))
jobs=$(nproc)
(( by_memory < jobs )) && jobs=$by_memory
(( jobs < 1 )) && jobs=1
echo "$jobs"
