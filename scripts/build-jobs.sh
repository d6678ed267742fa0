#!/usr/bin/env bash
# How many jobs to run at once: a number per core this process may use (default one), but no more
# than memory holds at the given megabytes per job (default 2048: the heaviest tests and the e2e
# runs with their service and clients; too many at once and the kernel kills them). The build's
# own jobs are bounded by their memory instead (cmake/QvJobMemory.cmake).
# Fails, saying so, when not even one job fits.
# Usage: scripts/build-jobs.sh [megabytes per job] [jobs per core]
set -euo pipefail
per_job_mb=${1:-2048}
per_core=${2:-1}
available_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
by_memory=$(( available_mb / per_job_mb ))
if (( by_memory < 1 )); then
  echo "build-jobs.sh: $available_mb MB of memory available, less than the $per_job_mb MB one job needs" >&2
  exit 1
fi
jobs=$(( $(nproc) * per_core ))
(( by_memory < jobs )) && jobs=$by_memory
echo "$jobs"
