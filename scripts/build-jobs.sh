#!/usr/bin/env bash
# How many compilers, or tests, to run at once: one per core, but no more than memory holds at
# the given megabytes per job (default 2048: the heaviest tests and the e2e runs with their
# service and clients; too many at once and the kernel kills them).
# Usage: scripts/build-jobs.sh [megabytes per job]
set -euo pipefail
per_job_mb=${1:-2048}
available_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
by_memory=$(( available_mb / per_job_mb ))
jobs=$(nproc)
(( by_memory < jobs )) && jobs=$by_memory
(( jobs < 1 )) && jobs=1
echo "$jobs"
