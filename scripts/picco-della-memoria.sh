#!/usr/bin/env bash
# Keeps in the file $1 the most memory in use on the machine (total less available, in MB) since
# it started, looking once a second, until it is stopped.
set -euo pipefail
peak=0
while true; do
  used=$(awk '/^MemTotal:/ { t = $2 } /^MemAvailable:/ { a = $2 } END { print int((t - a) / 1024) }' /proc/meminfo)
  if (( used > peak )); then
    peak=$used
    echo "$peak" > "$1"
  fi
  sleep 1
done
